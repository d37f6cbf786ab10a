// Benchmark corpora made from this machine's own files, and zlib's raw DEFLATE of them, cached.
#include "bench/corpus.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace corpus {
namespace {

// No file may dominate a corpus: a single shared library can be larger than the whole corpus.
constexpr uint64_t kPieceCap = 2u << 20;
constexpr const char* kManifestHeader = "corpus-manifest 1";
constexpr char kDeflateMagic[8] = {'r', 'a', 'w', 'd', 'e', 'f', 'l', '1'};

// Files of one lane come one after another in path order; the lanes of a kind take turns, so
// that every corpus has a bit of each source however large the first one is.
struct Lane {
  std::vector<std::string> files;
  size_t next = 0;
};

bool has_suffix(const std::string& name, const char* suffix) {
  size_t n = std::strlen(suffix);
  return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

// Compressed or media files never pass as text; skipping them by name saves reading them.
bool excluded_from_text(const std::string& name) {
  static const char* const suffixes[] = {".gz",  ".bz2", ".xz",  ".zst", ".lz",   ".zip",
                                         ".jar", ".png", ".jpg", ".gif", ".ico",  ".pdf",
                                         ".pyc", ".mo",  ".so",  ".a",   ".woff", ".ttf"};
  for (const char* s : suffixes) {
    if (has_suffix(name, s)) return true;
  }
  return false;
}

// Regular files under `dir`, in path order; symbolic links are left out so that nothing is
// taken twice under two names, and so is anything under `skip`.
void add_files(std::vector<std::string>& out, const std::string& dir, const std::string& skip,
               bool (*wanted)(const std::string& name)) {
  std::vector<std::string> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    fs::file_status status = it->symlink_status(status_ec);
    if (status_ec) continue;
    std::string path = it->path().string();
    if (!skip.empty() && path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (!fs::is_regular_file(status) || path.find('\n') != std::string::npos) continue;
    if (wanted(it->path().filename().string())) found.push_back(std::move(path));
  }
  std::sort(found.begin(), found.end());
  out.insert(out.end(), found.begin(), found.end());
}

// Subdirectories of `parent` whose names start with `prefix`, in name order.
std::vector<std::string> matching_dirs(const std::string& parent, const std::string& prefix) {
  std::vector<std::string> dirs;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code dir_ec;
    if (name.compare(0, prefix.size(), prefix) == 0 && it->is_directory(dir_ec)) {
      dirs.push_back(it->path().string());
    }
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

bool any_name(const std::string& name) {
  return !name.empty();
}
bool text_name(const std::string& name) {
  return !excluded_from_text(name);
}
bool shared_object_name(const std::string& name) {
  return name.find(".so") != std::string::npos;
}

// Documentation, headers and script libraries: what a fresh machine with a compiler and the
// scripting languages a base system needs always has some of.
std::vector<Lane> text_lanes() {
  std::vector<Lane> lanes(3);
  add_files(lanes[0].files, "/usr/share/doc", "", text_name);
  add_files(lanes[0].files, "/usr/share/common-licenses", "", text_name);
  // Another platform's API headers: not this machine's own text.
  add_files(lanes[1].files, "/usr/include", "/usr/include/wine", text_name);
  for (const char* dir : {"/usr/share/perl", "/usr/share/perl5"}) {
    add_files(lanes[2].files, dir, "", text_name);
  }
  for (const std::string& dir : matching_dirs("/usr/lib", "python3")) {
    add_files(lanes[2].files, dir, "", text_name);
  }
  return lanes;
}

// Programs, shared libraries, and the compiler's own programs and libraries.
std::vector<Lane> binary_lanes() {
  std::vector<Lane> lanes(3);
  add_files(lanes[0].files, "/usr/bin", "", any_name);
  add_files(lanes[0].files, "/usr/sbin", "", any_name);
  for (const std::string& dir : matching_dirs("/usr/lib", "")) {
    if (has_suffix(dir, "-linux-gnu")) add_files(lanes[1].files, dir, "", shared_object_name);
  }
  add_files(lanes[2].files, "/usr/libexec", "", any_name);
  add_files(lanes[2].files, "/usr/lib/gcc", "", any_name);
  return lanes;
}

bool read_head(const std::string& path, uint64_t limit, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.resize(limit);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(limit));
  out.resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

// Text as people write it: no NUL at all, and control characters other than layout ones
// (tab, line feed, carriage return, form feed, escape) in at most one byte of a hundred.
bool looks_like_text(const Bytes& data) {
  size_t odd = 0;
  for (uint8_t b : data) {
    if (b == 0) return false;
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1B) || b == 0x7F) {
      odd++;
    }
  }
  return !data.empty() && odd * 100 <= data.size();
}

bool is_elf(const Bytes& data) {
  return data.size() >= 64 && std::memcmp(data.data(),
                                          "\x7f"
                                          "ELF",
                                          4) == 0;
}

// The accepted files of one kind, lane by lane in turn; after the last one, the same sequence
// again from its start.
class PieceSource {
 public:
  explicit PieceSource(Kind kind)
      : kind_(kind), lanes_(kind == Kind::text ? text_lanes() : binary_lanes()) {}

  // The next piece and its bytes; false when the machine has no file of the kind at all.
  bool next(Piece& piece, Bytes& bytes) {
    for (;;) {
      if (repeating_) {
        if (accepted_.empty()) return false;
        piece = accepted_[repeat_next_++ % accepted_.size()];
        if (read_head(piece.path, piece.taken, bytes) && bytes.size() == piece.taken) return true;
        continue;  // vanished since the first pass: the others go on
      }
      if (!take_from_lanes(piece, bytes)) {
        repeating_ = true;
        continue;
      }
      accepted_.push_back(piece);
      return true;
    }
  }

 private:
  bool take_from_lanes(Piece& piece, Bytes& bytes) {
    for (size_t tried = 0; tried < lanes_.size(); tried++) {
      Lane& lane = lanes_[turn_];
      turn_ = (turn_ + 1) % lanes_.size();
      while (lane.next < lane.files.size()) {
        const std::string& path = lane.files[lane.next++];
        if (!read_head(path, kPieceCap, bytes)) continue;
        if (kind_ == Kind::text ? !looks_like_text(bytes) : !is_elf(bytes)) continue;
        // The same content under two names (hard links, copies) counts once.
        uLong crc = crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()));
        if (!seen_.insert({crc, bytes.size()}).second) continue;
        piece.path = path;
        piece.taken = bytes.size();
        return true;
      }
    }
    return false;
  }

  Kind kind_;
  std::vector<Lane> lanes_;
  size_t turn_ = 0;
  std::set<std::pair<uLong, size_t>> seen_;
  std::vector<Piece> accepted_;
  bool repeating_ = false;
  size_t repeat_next_ = 0;
};

// A file as the manifest knows it: unchanged when size and modification time still agree.
std::string file_stamp(const std::string& path) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) return "";
  auto time = fs::last_write_time(path, ec);
  if (ec) return "";
  std::ostringstream s;
  s << size << ' ' << time.time_since_epoch().count();
  return s.str();
}

Corpus make(Kind kind, uint64_t size) {
  Corpus c;
  c.kind = kind;
  c.data.reserve(size);
  std::vector<PieceSource> sources;
  if (kind == Kind::mixed) {
    sources.emplace_back(Kind::text);
    sources.emplace_back(Kind::binary);
  } else {
    sources.emplace_back(kind);
  }
  // Mixed takes whole files of either kind, each time from the kind that has given fewer bytes,
  // so the two end up about even although binary files are much larger than text files.
  std::vector<uint64_t> given(sources.size(), 0);
  Piece piece;
  Bytes bytes;
  while (c.data.size() < size) {
    size_t from = std::min_element(given.begin(), given.end()) - given.begin();
    if (!sources[from].next(piece, bytes)) {
      throw std::runtime_error(
          std::string("no ") + (from == 0 && kind != Kind::binary ? "text" : "ELF") +
          " files found on this machine for the " + kind_name(kind) + " corpus");
    }
    uint64_t room = size - c.data.size();
    if (bytes.size() > room) bytes.resize(room);
    piece.taken = bytes.size();
    c.data.insert(c.data.end(), bytes.begin(), bytes.end());
    given[from] += bytes.size();
    c.pieces.push_back(piece);
  }
  c.size = c.data.size();
  c.crc = static_cast<uint32_t>(crc32(0L, c.data.data(), static_cast<uInt>(c.data.size())));
  return c;
}

std::string base_name(Kind kind, uint64_t size) {
  return std::string(kind_name(kind)) + "-" + std::to_string(size);
}

// Written under a temporary name and renamed, so that an interrupted run leaves no half file
// that a later run would take for a cache.
void write_file(const fs::path& path, const std::string& head, const Bytes& body) {
  fs::path temporary = path;
  temporary += ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(reinterpret_cast<const char*>(body.data()),
              static_cast<std::streamsize>(body.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

bool read_file(const fs::path& path, Bytes& out) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) return false;
  return read_head(path.string(), size, out) && out.size() == size;
}

void save(const Corpus& c, const fs::path& dir) {
  fs::create_directories(dir);
  std::string base = base_name(c.kind, c.size);
  write_file(dir / (base + ".corpus"), "", c.data);
  std::ostringstream manifest;
  manifest << kManifestHeader << '\n' << c.size << ' ' << c.crc << '\n';
  for (const Piece& p : c.pieces) {
    manifest << file_stamp(p.path) << ' ' << p.taken << ' ' << p.path << '\n';
  }
  write_file(dir / (base + ".manifest"), manifest.str(), {});
}

// The cached corpus, when every file it was made of is as it was. Files added to the machine
// since then are not looked for: the cache stays a valid corpus of the same sources.
bool load(Kind kind, uint64_t size, const fs::path& dir, Corpus& c) {
  std::string base = base_name(kind, size);
  std::ifstream manifest(dir / (base + ".manifest"));
  std::string line;
  if (!std::getline(manifest, line) || line != kManifestHeader) return false;
  uint64_t stored_size = 0;
  uint32_t stored_crc = 0;
  if (!std::getline(manifest, line) || !(std::istringstream(line) >> stored_size >> stored_crc) ||
      stored_size != size) {
    return false;
  }
  c = Corpus{};
  c.kind = kind;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string file_size, file_time;
    Piece p;
    if (!(fields >> file_size >> file_time >> p.taken)) return false;
    fields.get();
    std::getline(fields, p.path);
    if (file_stamp(p.path) != file_size + " " + file_time) return false;
    c.pieces.push_back(std::move(p));
  }
  if (!read_file(dir / (base + ".corpus"), c.data) || c.data.size() != size) return false;
  c.size = size;
  c.crc = static_cast<uint32_t>(crc32(0L, c.data.data(), static_cast<uInt>(c.data.size())));
  c.from_cache = true;
  return c.crc == stored_crc;
}

// The cached stream's header ties it to the corpus and level it was made from.
std::string deflate_header(const Corpus& c, int level) {
  std::string head(kDeflateMagic, sizeof kDeflateMagic);
  uint64_t fields[3] = {c.size, c.crc, static_cast<uint64_t>(level)};
  head.append(reinterpret_cast<const char*>(fields), sizeof fields);
  return head;
}

}  // namespace

Bytes deflate_raw(const Bytes& data, int level) {
  if (data.size() > (1u << 31)) throw std::runtime_error("corpus too large to compress at once");
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::text:
      return "text";
    case Kind::binary:
      return "binary";
    case Kind::mixed:
      return "mixed";
  }
  return "?";
}

Corpus load_or_make(Kind kind, uint64_t size, const std::string& cache_dir) {
  Corpus c;
  if (load(kind, size, cache_dir, c)) return c;
  c = make(kind, size);
  save(c, cache_dir);
  return c;
}

Bytes deflated(const Corpus& c, int level, const std::string& cache_dir) {
  fs::path path =
      fs::path(cache_dir) / (base_name(c.kind, c.size) + "-" + std::to_string(level) + ".deflate");
  std::string head = deflate_header(c, level);
  Bytes file;
  if (read_file(path, file) && file.size() > head.size() &&
      std::memcmp(file.data(), head.data(), head.size()) == 0) {
    file.erase(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head.size()));
    return file;
  }
  if (c.data.size() != c.size) throw std::runtime_error("corpus data released before compression");
  Bytes stream = deflate_raw(c.data, level);
  fs::create_directories(cache_dir);
  write_file(path, head, stream);
  return stream;
}

}  // namespace corpus
