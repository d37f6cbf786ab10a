// Raw DEFLATE streams of a piece of data from several encoders, each run as a black box, cached.
#include "bench/encoders.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace encoders {
namespace {

// Turns a piece of data into raw DEFLATE streams and keeps them on disk. available() lists zlib at
// four levels and the command-line encoders it finds; encoded() answers from the cache when the
// stored header matches, and otherwise calls run_encoder(). That either compresses in this process
// or runs a shell command between two scratch files, stripping the gzip wrapping where the entry
// asks for it. The stream is then written behind its header and renamed into place.
bool installed(const char* program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

corpus::Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return corpus::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const fs::path& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The raw stream inside a one-member gzip file: past the header and its optional fields, and
// without the 8-byte trailer.
corpus::Bytes gzip_member(const corpus::Bytes& gz) {
  // A gzip file has at least a 10-byte header and an 8-byte trailer, so 18 bytes is the minimum.
  // The third byte must be 8, for DEFLATE.
  if (gz.size() < 18 || gz[0] != 0x1F || gz[1] != 0x8B || gz[2] != 8)
    throw std::runtime_error("an encoder's output is not in the gzip format");
  unsigned flags = gz[3];
  size_t at = 10;
  // The optional fields lie in the order extra, name, comment, header CRC, so these tests must
  // keep that order. The extra field starts with its little-endian length: bytes 5, 0 move at from
  // 10 to 17.
  if (flags & 4) at += 2 + (gz[at] | gz[at + 1] << 8);
  if (flags & 8) at = static_cast<size_t>(std::find(gz.begin() + at, gz.end(), 0) - gz.begin()) + 1;
  if (flags & 16)
    at = static_cast<size_t>(std::find(gz.begin() + at, gz.end(), 0) - gz.begin()) + 1;
  if (flags & 2) at += 2;
  if (at + 8 > gz.size()) throw std::runtime_error("a gzip header runs past its file");
  return corpus::Bytes(gz.begin() + static_cast<std::ptrdiff_t>(at), gz.end() - 8);
}

corpus::Bytes run_encoder(const Encoder& e, const corpus::Bytes& data, const fs::path& scratch) {
  if (e.command.empty()) return corpus::deflate_raw(data, e.zlib_level);
  fs::path in = scratch, out = scratch;
  in += ".in";
  out += ".out";
  write_all(in, data.data(), data.size());
  std::string shell = e.command + " < '" + in.string() + "' > '" + out.string() + "'";
  int rc = std::system(shell.c_str());
  // The output is read and both scratch files are removed before the exit code is looked at, so a
  // failed command leaves neither behind.
  corpus::Bytes result = read_all(out);
  fs::remove(in);
  fs::remove(out);
  if (rc != 0) throw std::runtime_error("the encoder failed: " + e.command);
  return e.gzip ? gzip_member(result) : result;
}

// Keeps letters and digits and turns the rest into underscores: "pigz -11" becomes "pigz__11".
std::string file_name(const std::string& text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace

std::vector<Encoder> available() {
  std::vector<Encoder> list = {
      {"stored", "", 0, false, false},
      {"zlib 1", "", 1, false, false},
      {"zlib 6", "", 6, false, false},
      {"zlib 9", "", 9, false, false},
  };
  // libdeflate's command-line tool writes gzip; its level 12 is its strongest.
  if (installed("libdeflate-gzip"))
    list.push_back({"libdeflate 12", "libdeflate-gzip -12 -c", -1, true, true});
  if (installed("zopfli"))
    list.push_back({"zopfli", "zopfli --deflate --i1 -c /dev/stdin", -1, false, true});
  if (installed("pigz")) list.push_back({"pigz -11", "pigz -11 -c", -1, true, true});
  if (installed("7z"))
    list.push_back({"7-Zip", "7z a -tgzip -mx=9 -si -so -bso0 -bsp0 stdin.gz", -1, true, true});
  return list;
}

corpus::Bytes encoded(const Encoder& encoder, const corpus::Bytes& data, const std::string& key,
                      const std::string& cache_dir) {
  fs::create_directories(cache_dir);
  fs::path path = fs::path(cache_dir) / (key + "-" + file_name(encoder.name) + ".raw");
  uint32_t crc = static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
  char head[64];
  // For 1000 bytes the header reads "rawdeflate 1000 " and eight hex digits. The stream begins
  // right after its newline.
  std::snprintf(head, sizeof head, "rawdeflate %zu %08x\n", data.size(), crc);
  corpus::Bytes file = read_all(path);
  size_t head_size = std::strlen(head);
  // A missing file reads as empty and so counts as a miss, as does a header with no stream after
  // it.
  if (file.size() > head_size && std::memcmp(file.data(), head, head_size) == 0)
    return corpus::Bytes(file.begin() + static_cast<std::ptrdiff_t>(head_size), file.end());
  fs::path scratch = path;
  scratch += ".partial";
  corpus::Bytes stream = run_encoder(encoder, data, scratch);
  corpus::Bytes whole(head, head + head_size);
  whole.insert(whole.end(), stream.begin(), stream.end());
  write_all(scratch, whole.data(), whole.size());
  // The rename stays within one folder, so an interrupted write leaves a .partial file and not a
  // cut-off cache entry.
  fs::rename(scratch, path);
  return stream;
}

}  // namespace encoders
