// The info command's findings: the stub's start-up checks on the file's bytes, and the entries.
#include "builder/sfx_report.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "builder/code_page_record.h"
#include "builder/entry_check.h"
#include "builder/file_io.h"
#include "builder/manifest.h"
#include "builder/target_code_page.h"
#include "builder/text_output.h"
#include "builder/tool_error.h"
#include "builder/zip_format.h"
#include "builder/zip_intake.h"
#include "platform/host/code_pages.h"
#include "startup/stub_config.h"

namespace {

// Reads a self-extractor back and judges it: the first configuration marker in the file gives the
// block, and the checks then compare that block's offsets, CRC and entry point with the file's own
// bytes. The findings gather in an SfxReport, which becomes text in write_report and a single
// verdict in report_passes. A file that fails in read_start ends in a ToolError, while later
// faults become failed outcomes or problem texts. The report keeps only a count of the entries, so
// listing them walks the central directory again and needs the same file still at hand.
std::string hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

CheckOutcome pass(const std::string& detail) {
  return {CheckOutcome::passed, detail};
}
CheckOutcome fail(const std::string& detail) {
  return {CheckOutcome::failed, detail};
}

// The first configuration block marker in the file, looked for a piece at a time; pieces
// overlap by a marker's length less one, so that a marker across two pieces is found.
std::optional<uint64_t> find_config_marker(FileView& file) {
  const size_t overlap = STUB_CONFIG_MARKER_SIZE - 1;
  const char marker[] = STUB_CONFIG_MARKER;
  for (uint64_t at = 0; at < file.length(); at += file.piece()) {
    // Were the marker 16 bytes long, a piece of 1000 would be read as 1015 bytes, so a marker
    // starting at byte 999 still lies whole in it. The last read is cut to what the file has left.
    const size_t n =
        static_cast<size_t>(std::min<uint64_t>(file.piece() + overlap, file.length() - at));
    const uint8_t* bytes = file.bytes(at, n);
    // A failed read ends the search like a file without a marker, so read_start reports a missing
    // block.
    if (!bytes) return std::nullopt;
    const uint8_t* hit = std::search(bytes, bytes + n, marker, marker + STUB_CONFIG_MARKER_SIZE);
    // Pieces are taken in rising order and the search runs forward, so this is the lowest offset.
    // A tail shorter than the marker gives no hit.
    if (hit != bytes + n) return at + static_cast<uint64_t>(hit - bytes);
  }
  return std::nullopt;
}

ConfigBlock read_config_block(FileView& file, uint64_t at) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(CONFIG_SIZE, file.length() - at));
  const uint8_t* bytes = file.bytes(at, n);
  // The leading :: is needed: a plain call would find this namespace's function of the same name
  // and hide the global one. A block cut off by the end of the file is passed on short, and a
  // failed read as no bytes.
  return ::read_config_block(bytes ? Bytes(bytes, bytes + n) : Bytes(), 0);
}

// The refusals that come before everything else: no PE program, or no configuration block.
ConfigBlock read_start(FileView& file, PeImage& image, uint64_t& config_at) {
  // The PE check comes first, so a file that is no program is refused for that and not for a
  // missing block.
  image = read_pe_image(file, "the file");
  const std::optional<uint64_t> at = find_config_marker(file);
  if (!at)
    throw ToolError("the file has no configuration block: it was not made from this tool's stub");
  config_at = *at;
  return read_config_block(file, *at);
}

// Five NUL-terminated strings that fill [from, to) exactly. The stretch is counted through
// first, so that a long one that cannot hold them is never held.
std::optional<HeaderStrings> read_header_strings(FileView& file, uint64_t from, uint64_t to) {
  uint64_t ends = 0;
  // The sixth NUL is enough to refuse the stretch, so a huge run of zeros costs one piece rather
  // than a read to its end.
  for (uint64_t at = from; at < to && ends <= 5;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(to - at, file.piece()));
    const uint8_t* bytes = file.bytes(at, n);
    if (!bytes) return std::nullopt;
    ends += static_cast<uint64_t>(std::count(bytes, bytes + n, 0));
    at += n;
  }
  // Four NULs and six are refused alike, and so is an empty stretch, which counts none. Only a
  // stretch with exactly five is then asked for in one read.
  if (ends != 5) return std::nullopt;
  const uint8_t* bytes = file.bytes(from, static_cast<size_t>(to - from));
  if (!bytes) return std::nullopt;
  return decode_header_strings(bytes, static_cast<size_t>(to - from));
}

// Sums the same stretch as make_self_extractor does, up to archive_start, and picks its start from
// the option bit stored in the block.
CheckOutcome check_stub_crc(FileView& file, const ConfigBlock& c, uint64_t config_at) {
  // A stored 0 stands for no CRC, so nothing is summed and the outcome does not count as a
  // failure.
  if (c.stub_crc == 0) return {CheckOutcome::not_used, "stored as 0"};
  // Bytes 60 to 63 of the DOS header hold the file offset of the PE headers.
  const uint8_t* dos = file.bytes(60, 4);
  // The addition is done in 64 bits, so a header offset near 4 GiB cannot wrap round to a small
  // start that would pass the next test.
  const uint64_t start = (c.options & OPT_CRC_FROM_SECTIONS)
                             ? uint64_t{dos ? get32(dos) : 0u} + PE_HEADERS_BEFORE_SECTIONS
                             : 0;
  // Both bounds come from the file and must be tested before the sum runs over them.
  if (c.archive_start > file.length() || start >= c.archive_start)
    return fail("no sound stretch to sum from " + std::to_string(start) + " to " +
                std::to_string(c.archive_start));
  // The stub zeroes the CRC field of the first marker it finds, which need not be this block;
  // the file's first marker is that one when it ends before the archive, and else there is none.
  if (config_at + STUB_CONFIG_MARKER_SIZE > c.archive_start)
    return fail("no marker before the archive start");
  const uint32_t crc = compute_stub_crc(file, start, c.archive_start, config_at);
  const std::string stretch =
      "bytes " + std::to_string(start) + " to " + std::to_string(c.archive_start);
  if (crc != c.stub_crc) return fail(stretch + " give " + hex32(crc));
  return pass(stretch);
}

CheckOutcome check_entry_point(FileView& file, const ConfigBlock& c) {
  const uint8_t* dos = file.bytes(0, 64);
  if (!dos) return fail("no DOS header");
  // Kept in 64 bits, as the offset is whatever the file says; a wild one is caught by the null
  // test after the next read.
  const uint64_t pe = get32(dos + 60);
  const uint8_t* headers = file.bytes(pe, PE_HEADERS_BEFORE_SECTIONS);
  if (!headers) return fail("PE header cut short");
  // The entry point lies 40 bytes in: 4 for the PE signature, 20 for the file header and 16 into
  // the optional header.
  const uint32_t named = get32(headers + 40);
  if (named != c.entry_point_rva) return fail("the PE header names " + hex32(named));
  return pass(hex32(named));
}

// Looks at the four signature bytes only. Whether the records lead to this place is tested in
// walk_records, and whether its directory can be read in list_entries.
CheckOutcome check_end_record(FileView& file, const ConfigBlock& c) {
  if (c.end_record_offset == 0) return {CheckOutcome::not_used, "offset 0"};
  const uint8_t* record = file.bytes(c.end_record_offset, 4);
  if (!record || get32(record) != SIG_END)
    return fail("no end record signature at " + std::to_string(c.end_record_offset));
  return pass("at " + std::to_string(c.end_record_offset));
}

// The stub's own way through the archive: record after record from archive_start, trusting
// only the local headers, passing over 16 bytes after the data of a streamed entry and the
// temporary spanning marker. Each local entry goes to `visit` as the walk meets it; `most`
// stops the walk after that many.
CheckOutcome walk_records(FileView& file, const ConfigBlock& c,
                          const std::function<void(const ListedEntry&)>& visit,
                          size_t most = SIZE_MAX) {
  uint64_t pos = c.archive_start;
  size_t entries = 0;
  for (;;) {
    const std::string at = " at " + std::to_string(pos);
    const uint8_t* p = file.bytes(pos, 4);
    if (!p) return fail("runs past the end of the file" + at);
    const uint32_t sig = get32(p);
    if (sig == SIG_LOCAL) {
      if (entries == most) return pass("");
      p = file.bytes(pos, LOCAL_SIZE);
      if (!p) return fail("local header cut short" + at);
      const uint32_t name_length = get16(p + LH_NAME_LENGTH);
      if (name_length > MAX_ENTRY_NAME) return fail("name over 200 bytes" + at);
      ListedEntry e;
      e.offset = pos;
      e.method = get16(p + LH_METHOD);
      e.compressed_size = get32(p + LH_COMPRESSED);
      e.uncompressed_size = get32(p + LH_UNCOMPRESSED);
      e.encrypted = get16(p + LH_FLAGS) & FLAG_ENCRYPTED;
      const bool descriptor = get16(p + LH_FLAGS) & FLAG_DESCRIPTOR;
      const uint32_t extra_length = get16(p + LH_EXTRA_LENGTH);
      if (name_length != 0) {
        const uint8_t* name = file.bytes(pos + LOCAL_SIZE, name_length);
        if (!name) return fail("name cut short" + at);
        e.name.assign(reinterpret_cast<const char*>(name), name_length);
      }
      pos += uint64_t{LOCAL_SIZE} + name_length + extra_length + e.compressed_size;
      if (descriptor) pos += DESCRIPTOR_SIZE;
      ++entries;
      visit(e);
    } else if (sig == SIG_CENTRAL) {
      p = file.bytes(pos, CENTRAL_SIZE);
      if (!p) return fail("central header cut short" + at);
      if (get16(p + CH_NAME_LENGTH) > MAX_ENTRY_NAME) return fail("name over 200 bytes" + at);
      pos += uint64_t{CENTRAL_SIZE} + get16(p + CH_NAME_LENGTH) + get16(p + CH_EXTRA_LENGTH) +
             get16(p + CH_COMMENT_LENGTH);
    } else if (sig == SIG_END) {
      if (c.end_record_offset != 0 && pos != c.end_record_offset)
        return fail("reaches the end record" + at + ", not at " +
                    std::to_string(c.end_record_offset));
      return pass(std::to_string(entries) + (entries == 1 ? " entry" : " entries"));
    } else if (sig == SIG_TEMPORARY_SPANNING) {
      pos += 4;
    } else {
      return fail("no record signature" + at);
    }
  }
}

// Each entry of the central directory that the end record at `end` points to, in order, up to
// the first fault; what that fault is, or empty. `code_page_record`, when given, gets the code
// page the first header records; `most` stops the listing after that many entries.
std::string list_entries(FileView& file, uint64_t end,
                         const std::function<void(const ListedEntry&)>& visit,
                         std::optional<unsigned>* code_page_record = nullptr,
                         unsigned most = 0xFFFF) {
  const uint8_t* record = file.bytes(end, END_SIZE);
  if (!record || get32(record) != SIG_END) return "no end record at the recorded offset";
  uint64_t pos = get32(record + ER_DIRECTORY_OFFSET);
  const unsigned count = get16(record + ER_ENTRIES);
  for (unsigned i = 0; i < count && i < most; ++i) {
    const uint8_t* p = fits(pos, CENTRAL_SIZE, end) ? file.bytes(pos, CENTRAL_SIZE) : nullptr;
    if (!p || get32(p) != SIG_CENTRAL)
      return "central directory header " + std::to_string(i + 1) + " missing at " +
             std::to_string(pos);
    const uint32_t name_length = get16(p + CH_NAME_LENGTH);
    const uint32_t extra_length = get16(p + CH_EXTRA_LENGTH);
    const uint64_t size =
        uint64_t{CENTRAL_SIZE} + name_length + extra_length + get16(p + CH_COMMENT_LENGTH);
    if (!fits(pos, size, end))
      return "central directory header " + std::to_string(i + 1) + " runs into the end record";
    ListedEntry e;
    e.method = get16(p + CH_METHOD);
    e.compressed_size = get32(p + CH_COMPRESSED);
    e.uncompressed_size = get32(p + CH_UNCOMPRESSED);
    e.encrypted = get16(p + CH_FLAGS) & FLAG_ENCRYPTED;
    e.offset = get32(p + CH_LOCAL_OFFSET);
    const uint8_t* name = file.bytes(pos + CENTRAL_SIZE, name_length);
    if (!name)
      return "central directory header " + std::to_string(i + 1) + " runs into the end record";
    e.name.assign(reinterpret_cast<const char*>(name), name_length);
    if (code_page_record && i == 0 && extra_length != 0) {
      if (const uint8_t* extra = file.bytes(pos + CENTRAL_SIZE + name_length, extra_length))
        *code_page_record = recorded_code_page(extra, extra_length);
    }
    visit(e);
    pos += size;
  }
  return "";
}

// A header string in quotes, escaped() so that each field stays on its line.
std::string shown(const std::string& text) {
  return "\"" + escaped(text) + "\"";
}

// The local header at `at`'s name, as far as the file holds it.
std::string local_name_at(FileView& file, uint64_t at) {
  const uint8_t* p = file.bytes(at, LOCAL_SIZE);
  if (!p) return "";
  const uint32_t length = get16(p + LH_NAME_LENGTH);
  const uint8_t* name = length ? file.bytes(at + LOCAL_SIZE, length) : nullptr;
  return name ? std::string(reinterpret_cast<const char*>(name), length) : "";
}

// The central directory that the end record points to, against the local headers at `walked`
// (the walk's, in file order); also reads the code page record of its first header. The
// directory is read a header at a time and the local names through a view of their own, so
// that both go forward through the file when the directory is in file order.
DirectoryAgreement compare_directory(FileView& file, const ConfigBlock& c,
                                     const std::vector<uint64_t>& walked,
                                     std::optional<unsigned>& code_page_record) {
  DirectoryAgreement d;
  d.first = DirectoryAgreement::agrees;
  d.walked = walked.size();
  std::vector<bool> met(walked.size());
  FileView locals = file;
  const auto disagree = [&d](DirectoryAgreement::Kind kind, uint64_t at, std::string local,
                             std::string central) {
    if (d.disagreements++ != 0) return;
    d.first = kind;
    d.at = at;
    d.local_name = std::move(local);
    d.central_name = std::move(central);
  };
  d.problem = list_entries(
      file, c.end_record_offset,
      [&](const ListedEntry& e) {
        ++d.listed;
        const auto found = std::lower_bound(walked.begin(), walked.end(), e.offset);
        if (found == walked.end() || *found != e.offset)
          return disagree(DirectoryAgreement::not_walked, e.offset, "", e.name);
        const size_t k = static_cast<size_t>(found - walked.begin());
        if (met[k]) return disagree(DirectoryAgreement::listed_twice, e.offset, "", e.name);
        met[k] = true;
        std::string local = local_name_at(locals, e.offset);
        if (local != e.name)
          disagree(DirectoryAgreement::names_differ, e.offset, std::move(local), e.name);
      },
      &code_page_record);
  if (!d.problem.empty()) {
    d.first = DirectoryAgreement::unreadable;
    return d;
  }
  for (size_t k = 0; k < walked.size(); ++k)
    if (!met[k])
      disagree(DirectoryAgreement::not_listed, walked[k],
               d.disagreements == 0 ? local_name_at(locals, walked[k]) : "", "");
  return d;
}

void line(std::string& out, const char* label, const std::string& value) {
  char head[32];
  // Only the label goes through the fixed buffer; the value is appended as a string and may be of
  // any length. An empty label still pads, which keeps a bare remark in the value column.
  std::snprintf(head, sizeof head, "  %-20s", label);
  out += head + value + "\n";
}

// A name up to its first NUL byte, where the stub's copy of it ends.
std::string as_the_stub_reads(const std::string& name) {
  return name.substr(0, name.find('\0'));
}

std::string quoted(unsigned code_page, const std::string& name) {
  return "'" + escaped(code_page, name) + "'";
}

std::string directory_outcome(const DirectoryAgreement& d, unsigned code_page) {
  using Kind = DirectoryAgreement::Kind;
  if (d.first == Kind::not_compared) return "not used (" + d.problem + ")";
  if (d.first == Kind::agrees)
    return "ok (the same " + std::to_string(d.listed) + (d.listed == 1 ? " entry" : " entries") +
           " as the local headers)";
  if (d.first == Kind::unreadable) return "FAILED (" + d.problem + ")";
  const std::string at = std::to_string(d.at);
  std::string first;
  switch (d.first) {
    case Kind::names_differ:
      first = "the local header at " + at + " names " + quoted(code_page, d.local_name) +
              ", its central directory header " + quoted(code_page, d.central_name);
      break;
    case Kind::not_walked:
      first = "the central directory lists " + quoted(code_page, d.central_name) + " at " + at +
              ", where the walk meets no local header";
      break;
    case Kind::not_listed:
      first = "the walk meets " + quoted(code_page, d.local_name) + " at " + at +
              ", which the central directory does not list";
      break;
    default:
      first = "the central directory lists the local header at " + at +
              " twice, the second time as " + quoted(code_page, d.central_name);
      break;
  }
  if (d.walked != d.listed)
    first += "; the walk meets " + std::to_string(d.walked) +
             (d.walked == 1 ? " entry" : " entries") + ", the central directory lists " +
             std::to_string(d.listed);
  if (d.disagreements > 1) first += "; " + std::to_string(d.disagreements) + " disagreements";
  return "FAILED (" + first + ")";
}

std::string outcome(const CheckOutcome& c) {
  const char* state = c.state == CheckOutcome::passed   ? "ok"
                      : c.state == CheckOutcome::failed ? "FAILED"
                                                        : "not used";
  return c.detail.empty() ? state : std::string(state) + " (" + c.detail + ")";
}

}  // namespace

SfxReport examine_self_extractor(FileView& file) {
  SfxReport r;
  r.file_length = file.length();
  PeImage image;
  r.config = read_start(file, image, r.config_at);
  if (const PeSection* s = find_section(image, SFX_SECTION_NAME)) r.section = *s;
  // Without the appended section the header offset is the best guess, and a bare stub is all
  // stub.
  r.stub_length = r.section                ? r.section->raw_pointer
                  : r.config.header_offset ? r.config.header_offset
                                           : file.length();

  const ConfigBlock& c = r.config;
  if (c.header_offset == 0) {
    r.header_problem = "none (header offset 0)";
  } else if (c.header_offset > c.archive_start || c.archive_start > file.length()) {
    r.header_problem = "outside the file";
  } else {
    r.header = read_header_strings(file, c.header_offset, c.archive_start);
    if (!r.header) r.header_problem = "not five NUL-terminated strings";
  }
  r.stub_crc = check_stub_crc(file, c, r.config_at);
  r.entry_point = check_entry_point(file, c);
  r.completion = c.completion_mark != 0 ? pass("") : fail("0: the stub refuses to start");
  r.signature = read_signature(file, image);
  r.certificate_offset = image.certificate_offset;
  r.certificate_size = image.certificate_size;
  r.manifest = read_manifest(file, image);
  r.stub = recover_stub(file, image, r.config_at);
  if (c.options & OPT_SPANNED) {
    // The first disk of a set: the archive goes on in the volumes of the later disks, and its
    // end record and central directory lie on the last one.
    r.end_record = {CheckOutcome::not_used, "on the set's last disk"};
    r.record_walk = {CheckOutcome::not_used, "the archive goes on over the set's disks"};
    r.directory.problem = "on the set's last disk";
    r.spanned = true;
    return r;
  }
  r.end_record = check_end_record(file, c);
  // The walk's offsets, a few bytes for each entry, are what the directory is held against.
  std::vector<uint64_t> walked;
  r.record_walk =
      walk_records(file, c, [&walked](const ListedEntry& e) { walked.push_back(e.offset); });
  r.entries = walked.size();
  if (r.record_walk.state == CheckOutcome::passed) {
    r.directory = compare_directory(file, c, walked, r.recorded_code_page);
  } else {
    r.directory.problem = "the record walk fails";
    list_entries(
        file, c.end_record_offset, [](const ListedEntry&) {}, &r.recorded_code_page, 1);
  }
  return r;
}

void for_each_listed_entry(FileView& file, const SfxReport& r,
                           const std::function<void(const ListedEntry&)>& visit) {
  if (r.spanned) return;
  walk_records(file, r.config, visit, r.entries);
}

ConfigBlock check_self_extractor_start(const InputFile& in) {
  FileView file(in);
  PeImage image;
  uint64_t config_at = 0;
  return read_start(file, image, config_at);
}

void for_each_walked_entry(const InputFile& in, const ConfigBlock& config,
                           const std::function<void(const ListedEntry&)>& visit) {
  if (config.options & OPT_SPANNED) return;
  // A small window: the walk reads a header's few bytes and leaps over the data to the next.
  FileView file(in, 4096);
  walk_records(file, config, visit);
}

// Read a header at a time so that a large self-extractor is never held in memory whole.
// Nothing when the file cannot tell them: the run itself then reports what is wrong.
void for_each_walked_entry(const std::string& path,
                           const std::function<void(const ListedEntry&)>& visit) {
  try {
    const InputFile in(path, "self-extractor");
    FileView file(in);
    const std::optional<uint64_t> at = find_config_marker(file);
    if (at) for_each_walked_entry(in, read_config_block(file, *at), visit);
  } catch (const ToolError&) {
  }
}

std::optional<unsigned> recorded_code_page(const InputFile& in, const ConfigBlock& config) {
  if (config.options & OPT_SPANNED) return std::nullopt;
  FileView file(in);
  std::optional<unsigned> record;
  list_entries(
      file, config.end_record_offset, [](const ListedEntry&) {}, &record, 1);
  return record;
}

std::optional<unsigned> recorded_code_page(const std::string& path) {
  try {
    const InputFile in(path, "self-extractor");
    FileView file(in);
    const std::optional<uint64_t> at = find_config_marker(file);
    if (at) return recorded_code_page(in, read_config_block(file, *at));
  } catch (const ToolError&) {
  }
  return std::nullopt;
}

bool report_passes(const SfxReport& r) {
  for (const CheckOutcome* c :
       {&r.stub_crc, &r.entry_point, &r.end_record, &r.completion, &r.record_walk})
    if (c->state == CheckOutcome::failed) return false;
  const DirectoryAgreement::Kind d = r.directory.first;
  if (d != DirectoryAgreement::agrees && d != DirectoryAgreement::not_compared) return false;
  return r.header.has_value() || r.config.header_offset == 0;
}

namespace {

std::string stub_line(const SfxReport& r) {
  if (!r.stub) return "unknown (the file is not laid out as sfxtool lays out a self-extractor)";
  return stub_size_and_crc(*r.stub) + (r.stub->builtin ? ", the built-in one of this sfxtool"
                                                       : ", not the built-in one of this sfxtool");
}

// The code page the report reads names and texts in, and the line that says which it is and why.
unsigned code_page_line(const SfxReport& r, std::optional<unsigned> given, std::string& out) {
  const std::optional<unsigned>& recorded = r.recorded_code_page;
  out += "code page: ";
  if (given) {
    out += std::to_string(*given) + " (given";
    if (recorded) out += "; the package records " + std::to_string(*recorded);
    out += ")\n";
    return *given;
  }
  if (recorded) {
    out += std::to_string(*recorded) + " (recorded)\n";
    return *recorded;
  }
  const std::string fallback = std::to_string(DEFAULT_CODE_PAGE);
  out += r.spanned ? "recorded on the set's last disk; texts shown as " + fallback + "\n"
                   : "unknown (none recorded); names and texts shown as " + fallback + "\n";
  return DEFAULT_CODE_PAGE;
}

}  // namespace

void write_report(FileView& file, const SfxReport& r,
                  const std::function<void(const std::string&)>& put,
                  std::optional<unsigned> given_code_page) {
  std::string out;
  const ConfigBlock& c = r.config;
  out += "layout\n";
  line(out, "stub length", std::to_string(r.stub_length));
  line(out, "header offset", std::to_string(c.header_offset));
  line(out, "archive start", std::to_string(c.archive_start));
  line(out, "end record offset", std::to_string(c.end_record_offset));
  line(out, "file length", std::to_string(r.file_length));
  if (r.section)
    line(out, "section " SFX_SECTION_NAME,
         "raw " + std::to_string(r.section->raw_pointer) + " + " +
             std::to_string(r.section->raw_size) + ", virtual " +
             hex32(r.section->virtual_address) + " + " + hex32(r.section->virtual_size) +
             ", characteristics " + hex32(r.section->characteristics));
  else
    line(out, "section " SFX_SECTION_NAME, "missing");
  if (r.certificate_size != 0)
    line(out, "certificate table",
         "at " + std::to_string(r.certificate_offset) + ", " + std::to_string(r.certificate_size) +
             " bytes");

  out += "stub: " + stub_line(r) + "\n";

  out += "configuration block at " + std::to_string(r.config_at) + "\n";
  line(out, "stub crc", hex32(c.stub_crc));
  line(out, "archive start", std::to_string(c.archive_start));
  line(out, "header offset", std::to_string(c.header_offset));
  line(out, "end record offset", std::to_string(c.end_record_offset));
  line(out, "total uncompressed", std::to_string(c.total_uncompressed));
  const std::string names = option_names(c.options);
  line(out, "options", hex32(c.options) + (names.empty() ? "" : " " + names));
  char mark[8];
  std::snprintf(mark, sizeof mark, "0x%04x", c.completion_mark);
  line(out, "completion mark", mark);
  line(out, "entry point rva", hex32(c.entry_point_rva));
  line(out, "reserved",
       "32=" + std::to_string(c.reserved_32) + " 36=" + std::to_string(c.reserved_36) +
           " 40=" + std::to_string(c.reserved_40) + " 44=" + std::to_string(c.reserved_44) +
           " 48=" + std::to_string(c.reserved_48) + " 52=" + std::to_string(c.reserved_52) +
           " 58=" + std::to_string(c.reserved_58));

  const unsigned code_page = code_page_line(r, given_code_page, out);
  const auto text = [code_page](const std::string& bytes) {
    return shown(code_pages::to_utf8(code_page, bytes));
  };
  out += "header strings\n";
  if (r.header) {
    line(out, "folder", text(r.header->folder));
    line(out, "note", text(r.header->note));
    line(out, "prompt", text(r.header->prompt));
    line(out, "caption", text(r.header->caption));
    line(out, "info", text(r.header->info));
  } else {
    line(out, "", r.header_problem);
  }

  out += "checks\n";
  line(out, "stub crc", outcome(r.stub_crc));
  line(out, "entry point", outcome(r.entry_point));
  line(out, "end record", outcome(r.end_record));
  line(out, "completion mark", outcome(r.completion));
  line(out, "record walk", outcome(r.record_walk));
  line(out, "central directory", directory_outcome(r.directory, code_page));

  out += "manifest\n";
  if (r.manifest.empty()) {
    line(out, "", "none");
  } else {
    line(out, "execution level", execution_level(r.manifest));
    line(out, "supported windows", supported_windows(r.manifest));
  }

  out += "signature\n";
  const SignatureInfo& s = r.signature;
  if (s.state == SignatureInfo::unsigned_file) {
    line(out, "", "none");
  } else if (s.state == SignatureInfo::unreadable) {
    line(out, "", "unreadable: " + s.problem);
  } else {
    line(out, "signed by", s.signer);
    line(out, "issued by", s.issuer);
    line(out, "digest", s.digest);
    if (!s.description.empty()) line(out, "description", shown(s.description));
  }

  if (r.spanned) {
    out += "spanned set: this is disk 1; the archive is in the volume files ";
    out += (c.options & OPT_EXE_VOLUMES) ? ".EXE (this program is the first)" : ".ZIP";
    out += " of disks labelled PKBACK# 001, PKBACK# 002, ...\n";
    out += "entries: on the set's disks, which the stub walks as each goes in; not read here\n";
    put(out);
    return;
  }
  out += "entries: " + std::to_string(r.entries) +
         " (the local headers, as the stub's walk meets them)\n";
  char row[96];
  std::snprintf(row, sizeof row, "  %-10s %12s %12s %-9s  %s\n", "method", "compressed",
                "uncompressed", "encrypted", "name");
  if (r.entries != 0) out += row;
  put(out);
  // The rows go out as they are read, so that a long directory is never held.
  for_each_listed_entry(file, r, [&](const ListedEntry& e) {
    std::snprintf(row, sizeof row, "  %-10s %12u %12u %-9s  ", method_name(e.method).c_str(),
                  e.compressed_size, e.uncompressed_size, e.encrypted ? "yes" : "no");
    std::string text = row + escaped(code_page, as_the_stub_reads(e.name));
    const std::string why = why_passed_over(e.name, code_page);
    if (!why.empty()) text += "\n    passed over by the stub: " + why;
    put(text + "\n");
  });
}
