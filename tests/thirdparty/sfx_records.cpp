// The record layout of a self-extractor, read the way the stub's walk reads it.
#include "tests/thirdparty/sfx_records.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "builder/zip_format.h"
#include "startup/stub_config.h"

namespace {

// Takes a self-extractor apart by walking its records from the offset kept in the configuration
// block, and predicts from the result how the walk goes on a shortened file. read_records() turns
// the sizes in each header into consecutive pieces, up to the end record, and throws when the
// layout does not hold together. walk_cut_at() needs no file bytes: it compares piece ends with
// the cut length and relies on the pieces being in file order.
void add(SfxRecords& r, Stretch what, size_t begin, size_t end, int entry = -1) {
  // Empty stretches leave no piece, so an entry without extra field or data has fewer pieces, and
  // no piece has zero length.
  if (end > begin) r.pieces.push_back(Piece{what, begin, end, entry});
}

void need(bool fact, const char* what) {
  if (!fact) throw std::runtime_error(std::string("not an intact self-extractor: ") + what);
}

// The read error a short read of this stretch gives, or 0 for a stretch that is passed over.
int read_error_of(Stretch what) {
  switch (what) {
    case Stretch::signature:
      return 9;
    case Stretch::local_header:
      return 4;
    case Stretch::local_name:
    case Stretch::central_name:
      return 1;
    case Stretch::encryption_header:
      return 14;
    case Stretch::data:
      return 2;
    case Stretch::central_header:
      return 6;
    case Stretch::end_header:
      return 7;
    default:
      return 0;
  }
}

}  // namespace

SfxRecords read_records(const Bytes& file) {
  SfxRecords r;
  const uint8_t* marker = reinterpret_cast<const uint8_t*>(STUB_CONFIG_MARKER);
  const auto found =
      std::search(file.begin(), file.end(), marker, marker + STUB_CONFIG_MARKER_SIZE);
  // The first match of the marker counts, and the whole block has to follow it, because both
  // offsets are read from it next.
  need(found != file.end() && file.end() - found >= CONFIG_SIZE, "no configuration block");
  r.block_at = static_cast<size_t>(found - file.begin());
  r.archive_start = get32(&file[r.block_at + CONFIG_ARCHIVE_START]);
  r.end_record = get32(&file[r.block_at + CONFIG_END_RECORD]);

  size_t pos = r.archive_start;
  // The bound on pos comes first because the subtraction is unsigned and would wrap to a huge
  // number if pos lay past the end.
  const auto fits = [&](size_t n) { return pos <= file.size() && file.size() - pos >= n; };
  for (;;) {
    need(fits(4), "a record runs past the end");
    const uint32_t signature = get32(&file[pos]);
    add(r, Stretch::signature, pos, pos + 4);
    if (signature == SIG_LOCAL) {
      need(fits(LOCAL_SIZE), "a local header runs past the end");
      const uint8_t* p = &file[pos];
      Entry e;
      const uint16_t flags = get16(p + LH_FLAGS);
      const size_t name_length = get16(p + LH_NAME_LENGTH);
      const size_t extra_length = get16(p + LH_EXTRA_LENGTH);
      const size_t compressed = get32(p + LH_COMPRESSED);
      e.header = pos;
      e.name.assign(reinterpret_cast<const char*>(p + LOCAL_SIZE), name_length);
      e.folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
      e.stored = get16(p + LH_METHOD) == 0;
      e.encrypted = flags & 1;
      e.descriptor = flags & 8;
      const int index = static_cast<int>(r.entries.size());
      r.entries.push_back(e);
      if (!e.folder) ++r.files;
      size_t at = pos + 4;
      add(r, Stretch::local_header, at, at + 26, index);
      add(r, Stretch::local_name, at + 26, at + 26 + name_length, index);
      at += 26 + name_length;
      add(r, Stretch::local_extra, at, at + extra_length, index);
      at += extra_length;
      // The compressed size includes the encryption header. An encrypted entry at 1000 with a
      // 5-byte name, no extra field and 20 compressed bytes has its name at 1030 to 1035,
      // encryption header to 1047 and data to 1055. The minimum keeps the header from reaching
      // beyond the compressed bytes.
      const size_t header = e.encrypted ? std::min<size_t>(ENCRYPTION_HEADER_SIZE, compressed) : 0;
      add(r, Stretch::encryption_header, at, at + header, index);
      add(r, Stretch::data, at + header, at + compressed, index);
      at += compressed;
      if (e.descriptor) add(r, Stretch::descriptor, at, at + 16, index);
      pos = at + (e.descriptor ? 16 : 0);
    } else if (signature == SIG_CENTRAL) {
      need(fits(CENTRAL_SIZE), "a central header runs past the end");
      const uint8_t* p = &file[pos];
      const size_t name_length = get16(p + CH_NAME_LENGTH);
      const size_t rest = size_t{get16(p + CH_EXTRA_LENGTH)} + get16(p + CH_COMMENT_LENGTH);
      add(r, Stretch::central_header, pos + 4, pos + CENTRAL_SIZE);
      add(r, Stretch::central_name, pos + CENTRAL_SIZE, pos + CENTRAL_SIZE + name_length);
      add(r, Stretch::central_rest, pos + CENTRAL_SIZE + name_length,
          pos + CENTRAL_SIZE + name_length + rest);
      pos += CENTRAL_SIZE + name_length + rest;
    } else {
      need(signature == SIG_END && fits(END_SIZE), "no end record where the walk ends");
      // The position reached by adding up sizes must agree with the recorded one; a recorded 0 is
      // accepted and replaced by the position found.
      need(pos == r.end_record || r.end_record == 0, "the end record is not where recorded");
      r.end_record = pos;
      const size_t comment = get16(&file[pos + ER_COMMENT_LENGTH]);
      add(r, Stretch::end_header, pos + 4, pos + END_SIZE);
      add(r, Stretch::end_comment, pos + END_SIZE, pos + END_SIZE + comment);
      add(r, Stretch::padding, pos + END_SIZE + comment, file.size());
      need(pos + END_SIZE + comment <= file.size(), "the comment runs past the end");
      return r;
    }
    need(pos <= file.size(), "a record runs past the end");
  }
}

// Begin is inclusive and end exclusive, so a boundary offset belongs to the later piece. Offsets
// before the archive or past the last piece throw. The reference points into records and lasts no
// longer than its pieces.
const Piece& piece_at(const SfxRecords& records, size_t offset) {
  for (const Piece& p : records.pieces)
    if (offset >= p.begin && offset < p.end) return p;
  throw std::out_of_range("offset " + std::to_string(offset) + " lies in no piece");
}

CutWalk walk_cut_at(const SfxRecords& records, size_t length) {
  // The walk stops at the first stretch it reads (not one it seeks over) that the cut shortens.
  size_t failing = records.pieces.size();
  CutWalk walk;
  for (size_t i = 0; i < records.pieces.size(); ++i) {
    const Piece& p = records.pieces[i];
    // A piece ending exactly at the cut is still whole. A cut inside a passed-over piece shows
    // only at the next piece that is read: with an extra field at 1035 to 1044 and data to 1064, a
    // length of 1040 gives the data's error, 2.
    if (p.end > length && read_error_of(p.what) != 0) {
      failing = i;
      walk.read_error = read_error_of(p.what);
      break;
    }
  }
  // A file entry counts once its last piece before the descriptor has been read.
  std::vector<size_t> last(records.entries.size(), 0);
  for (size_t i = 0; i < records.pieces.size(); ++i) {
    const Piece& p = records.pieces[i];
    // Later pieces overwrite earlier ones, which leaves the highest index for each entry, be it
    // data, extra field or name.
    if (p.entry >= 0 && p.what != Stretch::descriptor) last[p.entry] = i;
  }
  // Without a failing piece, failing is the number of pieces, so every file entry counts. An entry
  // whose own data is cut has last equal to failing and does not count.
  for (size_t e = 0; e < records.entries.size(); ++e)
    if (!records.entries[e].folder && last[e] < failing) ++walk.files;
  return walk;
}
