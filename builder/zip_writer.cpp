// The archive made from folders: checks first, then the files read and deflated a piece at a time
// by workers side by side and written in order by one writer, then the central directory.
#include "builder/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "builder/deflate_piece.h"
#include "builder/dos_time.h"
#include "builder/tool_error.h"
#include "builder/workers.h"
#include "builder/zip_encryption.h"
#include "builder/zip_format.h"
#include "platform/host/code_pages.h"

namespace {

const size_t MAX_ENTRIES = 0xFFFF;
const uint64_t MAX_FILE_SIZE = 0xFFFFFFFFull;  // sizes are 32-bit fields
const uint16_t VERSION_STORED = 10;
const uint16_t VERSION_DEFLATED_OR_ENCRYPTED = 20;
// Made on Unix with version 3.0 of the format: unzip then takes the high 16 bits of the
// external attributes as the mode.
const uint16_t VERSION_MADE_BY = 3 << 8 | 30;
const uint32_t MSDOS_FOLDER_ATTRIBUTE = 0x10;
const uint16_t LEVEL_FLAGS = 0x6;

// What the workers may hold at once, whatever the machine's processors: each worker's compressor,
// its piece, the piece's tokens and what it made of it, and the pieces done that wait for the
// writer. It keeps a build's peak near 115 MB.
const size_t WORKERS_MEMORY = 112u << 20;
// Of that, the pieces that wait for the writer, counted by their plain bytes: enough that small
// files go on side by side while one piece of a large file takes its time.
const size_t PIECES_IN_FLIGHT = 12u << 20;

// What only a name from a host folder can hold, in the problems' words. The rest of what Windows
// or the stub refuses (devices, '?', control characters, ...) the entry check finds in every
// archive, these names' included, once they are in the target code page.
void check_host_name(const std::string& name, std::vector<std::string>& problems) {
  if (name.find('\\') != std::string::npos)
    problems.push_back("the name " + quoted_name(name) +
                       " holds '\\', which Windows reads as a folder separator");
  // Only the last part: each folder is an item of its own, named once for itself.
  std::string last = name;
  if (!last.empty() && last.back() == '/') last.pop_back();
  last.erase(0, last.rfind('/') + 1);
  if (!last.empty() && (last.back() == '.' || last.back() == ' '))
    problems.push_back("the name " + quoted_name(name) +
                       " ends in a dot or blank, which Windows would drop");
}

// Flag bits 1 and 2 of a deflated entry tell readers how hard the writer tried.
uint16_t deflate_level_flags(int level) {
  if (level >= 8) return 0x2;  // maximum
  if (level == 2) return 0x4;  // fast
  if (level == 1) return 0x6;  // super fast
  return 0;                    // normal
}

void append_bytes(Bytes& out, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + length);
}

// The fields that the local and the central header share, from "version needed" to the name's
// length; the method, CRC and sizes are set once the data is written.
void append_common_fields(Bytes& out, const FolderItem& item, const ZipWriteSettings& settings) {
  const bool file = !item.folder;
  const bool encrypted = file && !settings.password.empty();
  const bool deflating = file && settings.level > 0;
  append16(out, encrypted || deflating ? VERSION_DEFLATED_OR_ENCRYPTED : VERSION_STORED);
  // The host's names are UTF-8; one that is not is refused when the names are converted.
  uint16_t flags = FLAG_UTF8;
  if (encrypted) flags |= FLAG_ENCRYPTED;
  if (deflating) flags |= deflate_level_flags(settings.level);
  append16(out, flags);
  append16(out, deflating ? METHOD_DEFLATED : METHOD_STORED);
  const DosTime time = dos_time_of(item.modified);
  append16(out, time.time);
  append16(out, time.date);
  append32(out, 0);  // CRC
  append32(out, 0);  // compressed size
  append32(out, 0);  // uncompressed size
  append16(out, static_cast<uint16_t>(item.name.size()));
}

// One piece of one file, as the workers are given it.
struct Job {
  size_t entry = 0;
  uint64_t offset = 0;
  size_t length = 0;
  size_t window = 0;  // bytes before the piece read with it, which its matches may reach into
  bool last = false;
};

// What a worker made of a piece.
struct Piece {
  Bytes data;  // deflate data, or the plain bytes where the whole file is stored
  uint32_t crc = 0;
  bool deflated = false;
  std::exception_ptr failure;
  bool ready = false;
};

// A file found by the scan whose length is no longer the one it had then.
[[noreturn]] void changed_while_read(const FolderItem& item) {
  throw ToolError("'" + item.source + "' changed while it was read: it held " +
                  std::to_string(item.size) + " bytes when the folders were looked through");
}

// Reads the job's window and piece of the item's file, which must still be as long as the scan
// found it.
void read_piece(const FolderItem& item, const Job& job, Bytes& plain) {
  const InputFile in(item.source, "file");
  if (in.length() != item.size) changed_while_read(item);
  in.read_at(job.offset - job.window, job.window + job.length, plain);
  if (plain.size() != job.window + job.length) changed_while_read(item);
}

// The pieces of every file, in the order of the entries.
std::vector<Job> jobs_of(const std::vector<FolderItem>& items, int level) {
  std::vector<Job> jobs;
  for (size_t i = 0; i < items.size(); ++i) {
    const uint64_t size = items[i].folder ? 0 : items[i].size;
    for (uint64_t at = 0; at < size; at += DEFLATE_PIECE_SIZE) {
      Job job;
      job.entry = i;
      job.offset = at;
      job.length = static_cast<size_t>(std::min<uint64_t>(DEFLATE_PIECE_SIZE, size - at));
      // Only the levels whose matches reach into the piece before read what lies before it.
      if (level >= RECODED_LEVEL)
        job.window = static_cast<size_t>(std::min<uint64_t>(DEFLATE_WINDOW, at));
      job.last = at + job.length == size;
      jobs.push_back(job);
    }
  }
  return jobs;
}

// The workers' side: pieces made in any order into a ring of slots, which the writer empties in
// order; a worker takes a piece only when its slot is free, so that at most `slots` pieces are
// held.
class PieceWorkers {
 public:
  PieceWorkers(const std::vector<FolderItem>& items, const std::vector<Job>& jobs, int level)
      : items_(items), jobs_(jobs), level_(level) {
    // Measured (peaks of builds by one worker and by several, less the tool's own): a worker
    // holds its compressor, 7 MB at level 10 to 12 once it has seen a few pieces and 1 MB below,
    // its piece and what it makes of it, and from RECODED_LEVEL on the piece's tokens: 1 to 2 MB
    // on machine files, 4 MB on data made of nothing but the shortest matches.
    const size_t per_worker = (level >= 10 ? 7u << 20 : 1u << 20) + 2 * DEFLATE_PIECE_SIZE +
                              (level >= RECODED_LEVEL ? 1u << 20 : 0);
    const size_t most = std::max<size_t>(1, (WORKERS_MEMORY - PIECES_IN_FLIGHT) / per_worker);
    const size_t workers = std::max<size_t>(
        1, std::min<size_t>({worker_count(), most, std::max<size_t>(jobs.size(), 1)}));
    slots_.resize(4096);
    for (size_t w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
  }

  ~PieceWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    space_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // The piece of job `j`, waiting for it; the jobs must be taken in order, each released once
  // written.
  Piece& take(size_t j) {
    std::unique_lock<std::mutex> lock(mutex_);
    Piece& slot = slots_[j % slots_.size()];
    done_.wait(lock, [&] { return slot.ready; });
    if (slot.failure) std::rethrow_exception(slot.failure);
    return slot;
  }

  // Job `j`'s slot is free for another piece.
  void release(size_t j) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Piece& slot = slots_[j % slots_.size()];
      slot.ready = false;
      Bytes().swap(slot.data);
      in_flight_ -= jobs_[j].length;
      taken_ = j + 1;
    }
    space_.notify_all();
  }

 private:
  void work() {
    std::unique_ptr<PieceCoder> coder;
    Bytes plain, packed;
    for (;;) {
      size_t j;
      {
        // A piece is taken while the pieces not yet written stay within their share of memory;
        // the one the writer waits for always is.
        std::unique_lock<std::mutex> lock(mutex_);
        space_.wait(lock, [&] {
          return stopping_ || next_ >= jobs_.size() ||
                 (next_ < taken_ + slots_.size() &&
                  (next_ == taken_ || in_flight_ + jobs_[next_].length <= PIECES_IN_FLIGHT));
        });
        if (stopping_ || next_ >= jobs_.size()) return;
        j = next_++;
        in_flight_ += jobs_[j].length;
      }
      // The slot is this worker's alone until it is marked ready.
      Piece& piece = slots_[j % slots_.size()];
      piece.failure = nullptr;
      try {
        if (level_ > 0 && !coder) coder = std::make_unique<PieceCoder>(level_);
        make(jobs_[j], coder.get(), plain, packed, piece);
      } catch (...) {
        piece.failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        piece.ready = true;
      }
      done_.notify_all();
    }
  }

  void make(const Job& job, PieceCoder* coder, Bytes& plain, Bytes& packed, Piece& piece) {
    const FolderItem& item = items_[job.entry];
    read_piece(item, job, plain);
    const uint8_t* own = plain.data() + job.window;
    piece.crc = static_cast<uint32_t>(crc32(0, own, static_cast<uInt>(job.length)));
    const bool whole = job.offset == 0 && job.last;
    piece.deflated = false;
    if (coder) {
      if (!coder->deflate(plain.data(), job.window, job.length, job.last, packed))
        throw ToolError("cannot compress '" + item.source +
                        "': the deflate data made of it did not give it back");
      // A file of one piece is stored when deflating does not make it smaller; a longer one is
      // looked at once all of it is written.
      piece.deflated = !whole || packed.size() < job.length;
    }
    // The piece waits in as much memory as it needs, the worker's buffers kept for the next.
    if (piece.deflated)
      piece.data.assign(packed.begin(), packed.end());
    else
      piece.data.assign(own, own + job.length);
  }

  const std::vector<FolderItem>& items_;
  const std::vector<Job>& jobs_;
  const int level_;
  std::mutex mutex_;
  std::condition_variable space_, done_;
  std::vector<Piece> slots_;
  size_t next_ = 0, taken_ = 0;
  uint64_t in_flight_ = 0;  // bytes of the pieces taken and not yet written
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The CRC of the whole file, read once before its pieces, for a password's check byte that
// goes in front of them.
uint32_t crc_of_file(const FolderItem& item) {
  const InputFile in(item.source, "file");
  if (in.length() != item.size) changed_while_read(item);
  uLong crc = crc32(0, nullptr, 0);
  Bytes piece;
  for (uint64_t at = 0; at < in.length(); at += DEFLATE_PIECE_SIZE) {
    in.read_at(at, DEFLATE_PIECE_SIZE, piece);
    crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
  }
  return static_cast<uint32_t>(crc);
}

// The one writer: the entries in order, each file's pieces as the workers give them.
class EntryWriter {
 public:
  EntryWriter(OutputSink& out, const ZipWriteSettings& settings, const WriteWatch& watch)
      : out_(out), settings_(settings), watch_(watch) {}

  // Starts an entry's data after its local header, which is written again once complete.
  void begin(IntakeEntry& e, const FolderItem& item, uint32_t known_crc) {
    if (out_.size() > UINT32_MAX) throw ToolError("the archive would be larger than 4 GiB");
    e.written_at = out_.size();
    out_.write(e.local_header);
    data_start_ = out_.size();
    packed_ = 0;
    plain_ = 0;
    crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
    cipher_.reset();
    if (!item.folder && !settings_.password.empty()) {
      // No data descriptor follows, so the check byte is the CRC's high byte.
      cipher_ = std::make_unique<TraditionalCipher>(settings_.password);
      Bytes header = encryption_header(static_cast<uint8_t>(known_crc >> 24));
      cipher_->encrypt(header.data(), header.size());
      put(header);
    }
  }

  void add(Piece& piece, size_t plain_length) {
    if (cipher_) cipher_->encrypt(piece.data.data(), piece.data.size());
    put(piece.data);
    crc_ =
        static_cast<uint32_t>(crc32_combine(crc_, piece.crc, static_cast<z_off_t>(plain_length)));
    plain_ += plain_length;
    if (watch_.piece_written) watch_.piece_written(plain_length);
  }

  // Writes the file again as it is, in place of deflate data that came out no smaller.
  void store_instead(IntakeEntry& e, const FolderItem& item) {
    const uint32_t expected = crc_;
    out_.truncate(e.written_at);
    begin(e, item, expected);
    const InputFile in(item.source, "file");
    Bytes piece;
    uLong crc = crc32(0, nullptr, 0);
    for (uint64_t at = 0; at < item.size; at += DEFLATE_PIECE_SIZE) {
      in.read_at(at, DEFLATE_PIECE_SIZE, piece);
      crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
      if (cipher_) cipher_->encrypt(piece.data(), piece.size());
      put(piece);
    }
    if (in.length() != item.size || crc != expected) changed_while_read(item);
    crc_ = expected;
    plain_ = item.size;
  }

  // Puts the method, CRC and sizes into the entry's records and its local header in place.
  void finish(IntakeEntry& e, bool deflated) {
    const bool encrypted = static_cast<bool>(cipher_);
    const uint16_t version = deflated || encrypted ? VERSION_DEFLATED_OR_ENCRYPTED : VERSION_STORED;
    const uint16_t method = deflated ? METHOD_DEFLATED : METHOD_STORED;
    for (auto [header, at] : {std::pair<Bytes*, size_t>{&e.local_header, 4},
                              std::pair<Bytes*, size_t>{&e.central_header, 6}}) {
      uint8_t* h = header->data() + at;  // "version needed" and the fields after it
      uint16_t flags = get16(h + 2);
      if (!deflated) flags &= static_cast<uint16_t>(~LEVEL_FLAGS);
      put16(h, version);
      put16(h + 2, flags);
      put16(h + 4, method);
      put32(h + 10, crc_);
      put32(h + 14, static_cast<uint32_t>(packed_));
      put32(h + 18, static_cast<uint32_t>(plain_));
    }
    e.method = method;
    e.encrypted = encrypted;
    e.crc = crc_;
    e.compressed_size = static_cast<uint32_t>(packed_);
    e.uncompressed_size = static_cast<uint32_t>(plain_);
    e.data_offset = data_start_;
    out_.write_at(e.written_at, e.local_header.data(), e.local_header.size());
    if (watch_.entry_written) watch_.entry_written(e);
  }

  uint64_t packed() const { return packed_; }
  uint64_t plain() const { return plain_; }
  uint32_t crc() const { return crc_; }

 private:
  void put(const Bytes& bytes) {
    out_.write(bytes);
    packed_ += bytes.size();
    if (packed_ > MAX_FILE_SIZE || out_.size() > UINT32_MAX)
      throw ToolError("the archive would be larger than 4 GiB");
  }

  OutputSink& out_;
  const ZipWriteSettings& settings_;
  const WriteWatch& watch_;
  uint64_t data_start_ = 0, packed_ = 0, plain_ = 0;
  uint32_t crc_ = 0;
  std::unique_ptr<TraditionalCipher> cipher_;
};

}  // namespace

std::vector<std::string> check_extractable(const std::vector<FolderItem>& items) {
  if (items.size() > MAX_ENTRIES)
    throw ToolError("the folders hold " + std::to_string(items.size()) +
                    " files and folders; the stub takes at most 65535 entries");
  std::map<std::string, const FolderItem*> by_capitals;
  std::vector<std::string> problems;
  uint64_t total = 0;
  for (const FolderItem& item : items) {
    if (item.size > MAX_FILE_SIZE)
      throw ToolError("'" + item.source + "' is 4 GiB or larger; the stub takes smaller files");
    check_host_name(item.name, problems);
    // A folder clashes with a file or folder of its name in other case. Two files that clash
    // are found with every other name problem once the names are in the target code page.
    std::string key = code_pages::capitals_of(item.name);
    if (item.folder) key.pop_back();
    const auto [earlier, fresh] = by_capitals.emplace(key, &item);
    if (!fresh && (item.folder || earlier->second->folder))
      problems.push_back("the names " + quoted_name(earlier->second->name) + " and " +
                         quoted_name(item.name) +
                         " differ only in case, which Windows does not tell apart");
    total += item.size;
  }
  if (total > MAX_FILE_SIZE)
    throw ToolError("the files hold more than 4 GiB together, more than the stub can count");
  return problems;
}

IntakeArchive folder_entries(const std::vector<FolderItem>& items,
                             const ZipWriteSettings& settings) {
  IntakeArchive archive;
  for (const FolderItem& item : items) {
    IntakeEntry e;
    e.name = item.name;
    e.text = item.name;
    Bytes& local = e.local_header;
    append32(local, SIG_LOCAL);
    append_common_fields(local, item, settings);
    append16(local, 0);  // extra field
    append_bytes(local, item.name.data(), item.name.size());
    Bytes& central = e.central_header;
    append32(central, SIG_CENTRAL);
    append16(central, VERSION_MADE_BY);
    append_common_fields(central, item, settings);
    append16(central, 0);  // extra field
    append16(central, 0);  // comment
    append16(central, 0);  // disk
    append16(central, 0);  // internal attributes
    append32(central, (item.mode & 0xFFFF) << 16 | (item.folder ? MSDOS_FOLDER_ATTRIBUTE : 0));
    append32(central, 0);  // local header offset
    append_bytes(central, item.name.data(), item.name.size());
    archive.central_order.push_back(archive.entries.size());
    archive.entries.push_back(std::move(e));
  }
  archive.any_encrypted =
      !settings.password.empty() &&
      std::any_of(items.begin(), items.end(), [](const FolderItem& i) { return !i.folder; });
  return archive;
}

void write_folder_entries(OutputSink& out, IntakeArchive& entries,
                          const std::vector<FolderItem>& items, const ZipWriteSettings& settings,
                          const WriteWatch& watch) {
  const std::vector<Job> jobs = jobs_of(items, settings.level);
  PieceWorkers workers(items, jobs, settings.level);
  EntryWriter writer(out, settings, watch);
  size_t next_job = 0;
  entries.total_uncompressed = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const FolderItem& item = items[i];
    IntakeEntry& e = entries.entries[i];
    const bool pieces = next_job < jobs.size() && jobs[next_job].entry == i;
    const bool several = pieces && !jobs[next_job].last;
    const bool encrypted = !item.folder && !settings.password.empty();
    if (!pieces) {
      writer.begin(e, item, 0);  // a folder or an empty file: its CRC is 0
      writer.finish(e, false);
      continue;
    }
    bool deflated = false;
    bool begun = false;
    // The check byte needs the CRC first: a file of one piece has it with the piece, a longer
    // one is read for it beforehand.
    uint32_t read_before = 0;
    if (encrypted && several) {
      read_before = crc_of_file(item);
      writer.begin(e, item, read_before);
      begun = true;
    }
    for (bool last = false; !last; ++next_job) {
      const Job& job = jobs[next_job];
      Piece& piece = workers.take(next_job);
      if (!begun) writer.begin(e, item, piece.crc);
      begun = true;
      deflated = piece.deflated;
      writer.add(piece, job.length);
      workers.release(next_job);
      last = job.last;
    }
    // The check byte came from that earlier reading: a file rewritten since, though as long,
    // would not open with its password.
    if (encrypted && several && writer.crc() != read_before) changed_while_read(item);
    if (several && deflated && writer.packed() >= writer.plain()) {
      writer.store_instead(e, item);
      deflated = false;
    }
    writer.finish(e, deflated);
    entries.total_uncompressed += e.uncompressed_size;
  }
  if (entries.total_uncompressed > MAX_FILE_SIZE)
    throw ToolError("the files hold more than 4 GiB together, more than the stub can count");
}

uint64_t write_directory(OutputSink& out, const IntakeArchive& archive) {
  const uint64_t directory = out.size();
  Bytes block;
  for (size_t index : archive.central_order) {
    const IntakeEntry& e = archive.entries[index];
    const size_t at = block.size();
    block.insert(block.end(), e.central_header.begin(), e.central_header.end());
    put32(&block[at + CH_LOCAL_OFFSET], static_cast<uint32_t>(e.written_at));
    if (block.size() >= (1u << 20)) {
      out.write(block);
      block.clear();
    }
  }
  out.write(block);
  const uint64_t end_at = out.size();
  if (end_at + END_SIZE + archive.comment.size() > UINT32_MAX)
    throw ToolError("the archive would be larger than 4 GiB");
  const uint16_t count = static_cast<uint16_t>(archive.entries.size());
  out.write(end_record(0, 0, count, count, static_cast<uint32_t>(end_at - directory),
                       static_cast<uint32_t>(directory), archive.comment));
  return end_at;
}

Bytes end_record(uint16_t disk, uint16_t directory_disk, uint16_t on_disk, uint16_t entries,
                 uint32_t directory_size, uint32_t directory_offset, const Bytes& comment) {
  Bytes b;
  append32(b, SIG_END);
  append16(b, disk);
  append16(b, directory_disk);
  append16(b, on_disk);
  append16(b, entries);
  append32(b, directory_size);
  append32(b, directory_offset);
  append16(b, static_cast<uint16_t>(comment.size()));
  b.insert(b.end(), comment.begin(), comment.end());
  return b;
}

void write_folder_zip(OutputSink& out, const std::vector<FolderItem>& items,
                      const ZipWriteSettings& settings, const WriteWatch& watch) {
  IntakeArchive archive = folder_entries(items, settings);
  write_folder_entries(out, archive, items, settings, watch);
  write_directory(out, archive);
}
