// Throughput of the decoder in file mode against zlib's raw inflate, on the same streams from
// several encoders, and on the many small streams of the extraction benchmark's small tree.
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/encoders.h"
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
  const BYTE* data = take_waiting_output();
  if (output_crc)
    *output_crc = crc32(*output_crc, data, static_cast<uInt>(extraction.output_count));
  extraction.output_cursor = extraction.output_buffer;
  extraction.output_count = 0;
}

}  // namespace

// Blocks of the archive's size, handed over where they lie: the stream is already in memory,
// as zlib's input is, so neither side pays for a read (in the stub that is the same _lread
// whichever decoder runs). The decoder only reads through input_cursor (a pointer to const, as
// it is in entry extraction's stored copy), so the stream is never written. The decoder has
// already taken the block's first byte when this returns.
int fill_input() {
  size_t n = std::min<size_t>(feed.size - feed.position, TRANSFER_SIZE);
  if (n == 0) {
    extraction.input_avail = 0;
    return 0;
  }
  extraction.input_cursor = feed.data + feed.position;
  feed.position += n;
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

Decoded decode_ours_at(const uint8_t* stream, size_t size) {
  feed = Feed{stream, size, 0};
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

Decoded decode_ours(const Bytes& stream) {
  return decode_ours_at(stream.data(), stream.size());
}

uint8_t zlib_out[64 * 1024];

// One raw stream through a state already set up, as an extractor runs one entry after another.
Decoded decode_zlib_with(z_stream& z, const uint8_t* stream, size_t size) {
  z.next_in = const_cast<Bytef*>(stream);
  z.avail_in = static_cast<uInt>(size);
  Decoded d;
  int rc;
  do {
    z.next_out = zlib_out;
    z.avail_out = sizeof zlib_out;
    rc = inflate(&z, Z_NO_FLUSH);
    size_t got = sizeof zlib_out - z.avail_out;
    d.size += got;
    if (output_crc) *output_crc = crc32(*output_crc, zlib_out, static_cast<uInt>(got));
  } while (rc == Z_OK);
  d.result = rc == Z_STREAM_END ? 0 : rc;
  return d;
}

Decoded decode_zlib(const Bytes& stream) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  Decoded d = decode_zlib_with(z, stream.data(), stream.size());
  inflateEnd(&z);
  return d;
}

// One stream to decode: what it was made of and by whom.
struct Case {
  std::string corpus;
  std::string encoder;
  uint64_t size = 0;  // of the data the stream holds
  uint32_t crc = 0;
  Bytes stream;
};

// Both decoders must give back the data itself before either is timed.
void check_output(const Case& c) {
  struct Side {
    const char* name;
    Decoded (*decode)(const Bytes&);
  };
  for (Side side : {Side{"our decoder", decode_ours}, Side{"zlib", decode_zlib}}) {
    uLong crc = crc32(0L, nullptr, 0);
    output_crc = &crc;
    Decoded d = side.decode(c.stream);
    output_crc = nullptr;
    if (d.result != 0 || d.size != c.size || crc != c.crc) {
      char message[300];
      std::snprintf(message, sizeof message,
                    "%s on %s from %s: result %d, %llu bytes, CRC %08lx; expected %llu bytes, "
                    "CRC %08lx",
                    side.name, c.corpus.c_str(), c.encoder.c_str(), d.result,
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

// ---- Many small streams: the deflated entries of the extraction benchmark's small tree ----

struct SmallStream {
  size_t offset = 0;  // of the entry's data in the archive
  size_t length = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
};

struct SmallTree {
  std::string archive;
  Bytes bytes;  // the whole archive
  std::vector<SmallStream> streams;
  uint64_t output = 0;
  uint64_t input = 0;
};

uint32_t read_le(const Bytes& b, size_t at, int width) {
  if (at + static_cast<size_t>(width) > b.size()) throw std::runtime_error("archive cut short");
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; i--) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

// The deflated entries, found through the central directory; stored entries and folders are
// passed over. The archive is one the extraction benchmark made, without ZIP64 records.
SmallTree load_small_tree(const std::string& archive) {
  SmallTree t;
  t.archive = archive;
  std::ifstream in(archive, std::ios::binary);
  if (!in) return t;
  t.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const Bytes& b = t.bytes;
  if (b.size() < 22) throw std::runtime_error(archive + ": not an archive");
  size_t end = b.size() - 22;
  size_t stop = end > 65535 ? end - 65535 : 0;
  while (read_le(b, end, 4) != 0x06054b50) {
    if (end == stop) throw std::runtime_error(archive + ": no end of central directory");
    end--;
  }
  size_t entries = read_le(b, end + 10, 2);
  size_t at = read_le(b, end + 16, 4);
  for (size_t i = 0; i < entries; i++) {
    if (read_le(b, at, 4) != 0x02014b50) throw std::runtime_error(archive + ": bad central header");
    unsigned method = read_le(b, at + 10, 2);
    SmallStream s;
    s.crc = read_le(b, at + 16, 4);
    s.length = read_le(b, at + 20, 4);
    s.size = read_le(b, at + 24, 4);
    size_t local = read_le(b, at + 42, 4);
    at += 46 + read_le(b, at + 28, 2) + read_le(b, at + 30, 2) + read_le(b, at + 32, 2);
    if (method != 8) continue;
    if (read_le(b, local, 4) != 0x04034b50)
      throw std::runtime_error(archive + ": bad local header");
    s.offset = local + 30 + read_le(b, local + 26, 2) + read_le(b, local + 28, 2);
    if (s.offset + s.length > b.size()) throw std::runtime_error(archive + ": entry cut short");
    t.streams.push_back(s);
    t.output += s.size;
    t.input += s.length;
  }
  return t;
}

Decoded decode_small_ours(const SmallTree& t, size_t i) {
  return decode_ours_at(t.bytes.data() + t.streams[i].offset, t.streams[i].length);
}

void check_small_tree(const SmallTree& t) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  for (size_t i = 0; i < t.streams.size(); i++) {
    const SmallStream& s = t.streams[i];
    for (int side = 0; side < 2; side++) {
      uLong crc = crc32(0L, nullptr, 0);
      output_crc = &crc;
      inflateReset(&z);
      Decoded d = side == 0 ? decode_small_ours(t, i)
                            : decode_zlib_with(z, t.bytes.data() + s.offset, s.length);
      output_crc = nullptr;
      if (d.result != 0 || d.size != s.size || crc != s.crc) {
        char message[300];
        std::snprintf(message, sizeof message,
                      "%s on entry %zu of %s: result %d, %llu bytes, CRC %08lx; expected %llu "
                      "bytes, CRC %08lx",
                      side == 0 ? "our decoder" : "zlib", i, t.archive.c_str(), d.result,
                      static_cast<unsigned long long>(d.size), static_cast<unsigned long>(crc),
                      static_cast<unsigned long long>(s.size), static_cast<unsigned long>(s.crc));
        throw std::runtime_error(message);
      }
    }
  }
  inflateEnd(&z);
}

// Every stream of the tree in turn, timed as a whole.
double seconds_for_small_ours(const SmallTree& t) {
  double start = thread_seconds();
  for (size_t i = 0; i < t.streams.size(); i++) {
    if (decode_small_ours(t, i).result != 0) throw std::runtime_error("a timed decode failed");
  }
  return thread_seconds() - start;
}

double seconds_for_small_zlib(const SmallTree& t) {
  double start = thread_seconds();
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  for (const SmallStream& s : t.streams) {
    inflateReset(&z);
    if (decode_zlib_with(z, t.bytes.data() + s.offset, s.length).result != 0) {
      throw std::runtime_error("a timed decode failed");
    }
  }
  inflateEnd(&z);
  return thread_seconds() - start;
}

struct Options {
  uint64_t size = 100ull << 20;
  uint64_t slow_size = 16ull << 20;
  int runs = 5;
  std::string cache = SFX_BENCH_CACHE_DIR;
  std::string only;  // one corpus by name, for profiling; empty for all
  std::string only_encoder;
  bool direct_roots = false;
};

[[noreturn]] void usage() {
  std::fprintf(
      stderr,
      "usage: decoder_bench [--size-mib N] [--slow-mib N] [--runs N] [--cache DIR]\n"
      "                     [--corpus NAME] [--encoder NAME] [--roots packed|direct]\n"
      "  --size-mib N    output size of each corpus in MiB (default 100)\n"
      "  --slow-mib N    what the slow encoders compress of each corpus, in MiB (default 16)\n"
      "  --runs N        timed runs per decoder and stream; the median counts (default 5)\n"
      "  --cache DIR     where corpora and compressed streams are kept\n"
      "  --corpus NAME   only text, binary, mixed, packed or small (for profiling); small is\n"
      "                  every deflated entry of the extraction benchmark's small tree\n"
      "                  (DIR/extract-small/corpus.zip, made by bench/extract) on its own\n"
      "  --encoder NAME  only the streams of one encoder, named as in the table\n"
      "  --roots HOW     packed (default): the host's own ways of building and reading the\n"
      "                  tables and of passing output on; direct: the stub's ways (64-bit\n"
      "                  hosts)\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (i + 1 >= argc) usage();
    const char* value = argv[++i];
    if (arg == "--size-mib" || arg == "--slow-mib") {
      long mib = std::atol(value);
      if (mib <= 0 || mib > 1024) usage();
      (arg == "--size-mib" ? o.size : o.slow_size) = static_cast<uint64_t>(mib) << 20;
    } else if (arg == "--runs") {
      o.runs = std::atoi(value);
      if (o.runs <= 0) usage();
    } else if (arg == "--cache") {
      o.cache = value;
    } else if (arg == "--corpus") {
      o.only = value;
      if (o.only != "text" && o.only != "binary" && o.only != "mixed" && o.only != "packed" &&
          o.only != "small")
        usage();
    } else if (arg == "--roots") {
      std::string how = value;
      if (how != "packed" && how != "direct") usage();
      o.direct_roots = how == "direct";
    } else if (arg == "--encoder") {
      o.only_encoder = value;
    } else {
      usage();
    }
  }
  return o;
}

// A named piece of data to compress: a corpus, or data that is already compressed.
struct Data {
  std::string name;
  Bytes bytes;
  bool from_cache = false;
  size_t pieces = 0;
};

std::vector<Data> load_data(const Options& o) {
  std::vector<Data> all;
  const corpus::Kind kinds[] = {corpus::Kind::text, corpus::Kind::binary, corpus::Kind::mixed};
  for (corpus::Kind kind : kinds) {
    std::string name = corpus::kind_name(kind);
    bool packed_needs_it = kind == corpus::Kind::mixed && (o.only.empty() || o.only == "packed");
    if (!o.only.empty() && o.only != name && !packed_needs_it) continue;
    corpus::Corpus c = corpus::load_or_make(kind, o.size, o.cache);
    if (packed_needs_it) {
      // Already compressed data: zlib's level-9 stream of the mixed corpus, as the packed
      // files of the extraction benchmark's tree are.
      Data packed{"packed", corpus::deflated(c, 9, o.cache), c.from_cache, c.pieces.size()};
      if (o.only.empty() || o.only == name) {
        all.push_back(Data{name, std::move(c.data), c.from_cache, c.pieces.size()});
      }
      all.push_back(std::move(packed));
      continue;
    }
    all.push_back(Data{name, std::move(c.data), c.from_cache, c.pieces.size()});
  }
  return all;
}

int run(const Options& o) {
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
  std::vector<Data> data = load_data(o);
  std::vector<encoders::Encoder> chosen;
  for (const encoders::Encoder& e : encoders::available()) {
    if (o.only_encoder.empty() || o.only_encoder == e.name) chosen.push_back(e);
  }
  if (chosen.empty()) usage();
  // The small tree's streams are zip's own, whichever encoder is asked for.
  SmallTree small;
  if (o.only.empty() || o.only == "small") {
    small = load_small_tree(o.cache + "/extract-small/corpus.zip");
  }

  // The slow encoders get the start of each corpus; all streams are made at once.
  std::vector<Case> cases;
  std::vector<std::future<Bytes>> pending;
  for (const Data& d : data) {
    for (const encoders::Encoder& e : chosen) {
      Case c;
      c.corpus = d.name;
      c.encoder = e.name;
      c.size = e.slow ? std::min<uint64_t>(d.bytes.size(), o.slow_size) : d.bytes.size();
      c.crc = static_cast<uint32_t>(crc32(0L, d.bytes.data(), static_cast<uInt>(c.size)));
      cases.push_back(std::move(c));
      uint64_t size = cases.back().size;
      std::string key = d.name + "-" + std::to_string(d.bytes.size()) + "-" + std::to_string(size);
      pending.push_back(std::async(std::launch::async, [&d, e, size, key, &o] {
        Bytes slice(d.bytes.begin(), d.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        return encoders::encoded(e, slice, key, o.cache);
      }));
    }
  }
  for (size_t i = 0; i < cases.size(); i++) cases[i].stream = pending[i].get();
  bool all_cached = true;
  for (Data& d : data) {
    all_cached = all_cached && d.from_cache;
    std::printf("corpus %-6s %zu bytes from %zu file pieces%s\n", d.name.c_str(), d.bytes.size(),
                d.pieces, d.from_cache ? " (cached)" : "");
    d.bytes = Bytes();
  }
  double prepare =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - prepare_start).count();
  if (!small.bytes.empty()) {
    std::printf("corpus small  %zu deflated entries of %s, %llu bytes\n", small.streams.size(),
                small.archive.c_str(), static_cast<unsigned long long>(small.output));
  } else if (o.only.empty() || o.only == "small") {
    std::printf("corpus small  left out: no %s (bench/extract --corpus small makes it)\n",
                small.archive.c_str());
  }
  std::printf("corpora and streams %s in %.1f s (cache: %s)\n", all_cached ? "loaded" : "made",
              prepare, o.cache.c_str());
  std::printf("encoders:");
  for (const encoders::Encoder& e : chosen) {
    std::printf(" %s (%s)%s", e.name.c_str(),
                e.command.empty() ? ("zlib deflate level " + std::to_string(e.zlib_level)).c_str()
                                  : e.command.c_str(),
                e.slow ? " on the first " : "");
    if (e.slow) std::printf("%llu MiB", static_cast<unsigned long long>(o.slow_size >> 20));
    std::printf(";");
  }
  std::printf("\n");

  allocate_transfer_buffers();
#if defined(__x86_64__) && !defined(_WIN32)
  inflate_packed_roots = !o.direct_roots;
  inflate_paired_counts = !o.direct_roots;
  inflate_held_lengths = !o.direct_roots;
  inflate_flush_from_window = !o.direct_roots;
#endif
  std::printf(
      "\nours: file mode, input in %d-byte blocks in place, output in %d-byte buffers to a "
      "counting sink\n"
      "zlib %s: raw inflate, input whole, output in a reused 64 KB buffer; on the small tree "
      "one state, reset between entries\n"
      "processor time of the thread, median of %d alternating runs after one warm-up; the ratio "
      "is the median of the runs' ratios; MB = 10^6 bytes of output\n\n",
      TRANSFER_SIZE, TRANSFER_SIZE, zlibVersion(), o.runs);
  std::printf("%-7s %-14s %10s %10s %10s %10s %10s\n", "corpus", "encoder", "output MB", "input MB",
              "ours MB/s", "zlib MB/s", "ours/zlib");
  std::fflush(stdout);

  double worst = 1e9, worst_main = 1e9;
  for (const Case& c : cases) {
    check_output(c);
    seconds_for(decode_ours, c.stream);
    seconds_for(decode_zlib, c.stream);
    std::vector<double> ours, zlib, ratios;
    // Alternating keeps both sides of a pair under the same conditions of the machine; the
    // ratio is the median of the pairs' ratios.
    for (int r = 0; r < o.runs; r++) {
      ours.push_back(seconds_for(decode_ours, c.stream));
      zlib.push_back(seconds_for(decode_zlib, c.stream));
      ratios.push_back(zlib.back() / ours.back());
    }
    double mb = static_cast<double>(c.size) / 1e6;
    double ratio = median(ratios);
    worst = std::min(worst, ratio);
    if (c.corpus == "text" || c.corpus == "binary") worst_main = std::min(worst_main, ratio);
    std::printf("%-7s %-14s %10.1f %10.1f %10.1f %10.1f %10.2f\n", c.corpus.c_str(),
                c.encoder.c_str(), mb, static_cast<double>(c.stream.size()) / 1e6,
                mb / median(ours), mb / median(zlib), ratio);
    std::fflush(stdout);
  }
  if (!small.streams.empty()) {
    // Each entry is its own stream: what a tree of small files costs beyond the decoding itself
    // (tables per block, start of each stream) shows here and is hidden in the long streams.
    check_small_tree(small);
    seconds_for_small_ours(small);
    seconds_for_small_zlib(small);
    std::vector<double> ours, zlib, ratios;
    for (int r = 0; r < o.runs; r++) {
      ours.push_back(seconds_for_small_ours(small));
      zlib.push_back(seconds_for_small_zlib(small));
      ratios.push_back(zlib.back() / ours.back());
    }
    double mb = static_cast<double>(small.output) / 1e6;
    double ratio = median(ratios);
    worst = std::min(worst, ratio);
    std::printf("%-7s %-14s %10.1f %10.1f %10.1f %10.1f %10.2f\n", "small", "zip -9 entries", mb,
                static_cast<double>(small.input) / 1e6, mb / median(ours), mb / median(zlib),
                ratio);
    std::printf("        %zu streams, %.1f us each for ours and %.1f us for zlib\n",
                small.streams.size(),
                median(ours) / static_cast<double>(small.streams.size()) * 1e6,
                median(zlib) / static_cast<double>(small.streams.size()) * 1e6);
    std::fflush(stdout);
  }
  if (worst_main < 1e9)
    std::printf("\ndecoder vs zlib on text and binaries: worst ratio %.2f\n", worst_main);
  if (worst < 1e9) {
    std::printf("decoder vs zlib: worst ratio %.2f\n", worst);
  } else {
    std::printf("decoder vs zlib: no stream was timed\n");
  }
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
