// The real stub under Wine on a deflated entry whose matches bring the window to its last byte
// with a literal right after: the decoder's fast loop must pass the full window on before it
// writes on. Before that was so, the stub wrote past its window and called the entry damaged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/subprocess.h"
#include "tests/e2e/wine_session.h"
#include "tests/support/bit_writer.h"
#include "tests/support/zip_writer.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// A complete code of the shortest lengths for n symbols, so that literals resolve in the root
// of the stub's tables.
std::vector<int> complete_lengths(int n) {
  int k = 0;
  while ((1 << k) < n) k++;
  std::vector<int> lengths(static_cast<size_t>(n), k);
  for (int i = 0; i < (1 << k) - n; i++) lengths[static_cast<size_t>(i)] = k - 1;
  return lengths;
}

struct Stream {
  Bytes deflated;
  Bytes output;
};

// A literal, matches up to 32509 bytes, one literal and a longest match: the window is full to
// its last byte, and literals follow.
Stream window_edge_stream() {
  const Codebook literal_book(complete_lengths(286)), distance_book(complete_lengths(30));
  BitWriter w;
  Stream s;
  w.dynamic_header(true, literal_book, distance_book);
  auto literals = [&](const std::string& text) {
    w.literals(literal_book, text);
    s.output.insert(s.output.end(), text.begin(), text.end());
  };
  auto match = [&](int length, int distance) {
    w.match(literal_book, distance_book, length, distance);
    for (int i = 0; i < length; i++) s.output.push_back(s.output[s.output.size() - distance]);
  };
  literals("a");
  while (s.output.size() < 32509) {
    const size_t left = 32509 - s.output.size();
    match(static_cast<int>(left <= 258 ? left : left < 261 ? left - 3 : 258), 1);
  }
  literals("b");
  match(258, 2);
  for (int i = 0; i < 400; i++) literals("and more literals ");
  w.end_of_block(literal_book);
  s.deflated = w.bytes();
  return s;
}

using WindowEdge = WineTest;

TEST_F(WindowEdge, AMatchThatFillsTheWindowBeforeALiteralExtractsWhole) {
  const fs::path folder = WineSession::shared().work_dir() / "window-edge";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const Stream s = window_edge_stream();
  // zlib reads the stream as written.
  Bytes check(s.output.size() + 1);
  uLongf got = static_cast<uLongf>(check.size());
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<Bytef*>(s.deflated.data());
  z.avail_in = static_cast<uInt>(s.deflated.size());
  z.next_out = check.data();
  z.avail_out = static_cast<uInt>(got);
  ASSERT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  check.resize(z.total_out);
  inflateEnd(&z);
  ASSERT_TRUE(check == s.output);

  ZipEntry entry;
  entry.name = "edge.bin";
  entry.data = s.output;
  entry.compressed = s.deflated;
  entry.time = 0x6000;  // 12:00
  entry.date = 0x5A21;  // 2025-01-01
  const Bytes zip = make_zip({entry}).bytes;
  const fs::path zip_path = folder / "edge.zip";
  std::ofstream(zip_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  const fs::path out = folder / "out";
  const fs::path built = folder / "setup.exe";
  RunResult made = run_program({SFXTOOL_PATH, "build", "-o", built.string(), "--auto", "--folder",
                                windows_path(out), "--zip", zip_path.string()});
  ASSERT_TRUE(made.succeeded()) << made.errors;

  DriveResult r = drive(script({"start \"" + windows_path(built) + "\"", "wait-exit 30"}));
  ASSERT_TRUE(r.succeeded()) << r.error() << "\n" << r.report();
  EXPECT_TRUE(r.transcript.all("box").empty()) << r.report();
  EXPECT_EQ(r.transcript.first("exit").number("code"), 0) << r.report();
  std::ifstream in(out / "edge.bin", std::ios::binary);
  const Bytes extracted{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(extracted == s.output) << extracted.size() << " bytes extracted";
}

}  // namespace
}  // namespace e2e
