// The info command's findings: the stub's start-up checks on the file's bytes, and the entries.
#include "builder/sfx_report.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "builder/file_io.h"
#include "builder/manifest.h"
#include "builder/tool_error.h"
#include "builder/zip_format.h"
#include "builder/zip_intake.h"
#include "startup/stub_config.h"

namespace {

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

CheckOutcome check_stub_crc(const Bytes& file, const ConfigBlock& c) {
  if (c.stub_crc == 0) return {CheckOutcome::not_used, "stored as 0"};
  const uint64_t start =
      (c.options & OPT_CRC_FROM_SECTIONS)
          ? uint64_t{file.size() >= 64 ? get32(&file[60]) : 0u} + PE_HEADERS_BEFORE_SECTIONS
          : 0;
  if (c.archive_start > file.size() || start >= c.archive_start)
    return fail("no sound stretch to sum from " + std::to_string(start) + " to " +
                std::to_string(c.archive_start));
  // The stub zeroes the CRC field of the first marker it finds, which need not be this block.
  const std::optional<size_t> marker = find_config_marker(file, 0, c.archive_start);
  if (!marker) return fail("no marker before the archive start");
  const uint32_t crc = compute_stub_crc(file, start, c.archive_start, *marker);
  const std::string stretch =
      "bytes " + std::to_string(start) + " to " + std::to_string(c.archive_start);
  if (crc != c.stub_crc) return fail(stretch + " give " + hex32(crc));
  return pass(stretch);
}

CheckOutcome check_entry_point(const Bytes& file, const ConfigBlock& c) {
  if (file.size() < 64) return fail("no DOS header");
  const uint64_t pe = get32(&file[60]);
  if (!fits(pe, PE_HEADERS_BEFORE_SECTIONS, file.size())) return fail("PE header cut short");
  const uint32_t named = get32(&file[pe + 40]);
  if (named != c.entry_point_rva) return fail("the PE header names " + hex32(named));
  return pass(hex32(named));
}

CheckOutcome check_end_record(const Bytes& file, const ConfigBlock& c) {
  if (c.end_record_offset == 0) return {CheckOutcome::not_used, "offset 0"};
  if (!fits(c.end_record_offset, 4, file.size()) || get32(&file[c.end_record_offset]) != SIG_END)
    return fail("no end record signature at " + std::to_string(c.end_record_offset));
  return pass("at " + std::to_string(c.end_record_offset));
}

// The stub's own way through the archive: record after record from archive_start, trusting
// only the local headers and passing over 16 bytes after the data of a streamed entry.
CheckOutcome walk_records(const Bytes& file, const ConfigBlock& c) {
  uint64_t pos = c.archive_start;
  unsigned entries = 0;
  for (;;) {
    const std::string at = " at " + std::to_string(pos);
    if (!fits(pos, 4, file.size())) return fail("runs past the end of the file" + at);
    const uint32_t sig = get32(&file[pos]);
    if (sig == SIG_LOCAL) {
      if (!fits(pos, LOCAL_SIZE, file.size())) return fail("local header cut short" + at);
      const uint8_t* p = &file[pos];
      if (get16(p + LH_NAME_LENGTH) > MAX_ENTRY_NAME) return fail("name over 200 bytes" + at);
      pos += uint64_t{LOCAL_SIZE} + get16(p + LH_NAME_LENGTH) + get16(p + LH_EXTRA_LENGTH) +
             get32(p + LH_COMPRESSED);
      if (get16(p + LH_FLAGS) & FLAG_DESCRIPTOR) pos += DESCRIPTOR_SIZE;
      ++entries;
    } else if (sig == SIG_CENTRAL) {
      if (!fits(pos, CENTRAL_SIZE, file.size())) return fail("central header cut short" + at);
      const uint8_t* p = &file[pos];
      if (get16(p + CH_NAME_LENGTH) > MAX_ENTRY_NAME) return fail("name over 200 bytes" + at);
      pos += uint64_t{CENTRAL_SIZE} + get16(p + CH_NAME_LENGTH) + get16(p + CH_EXTRA_LENGTH) +
             get16(p + CH_COMMENT_LENGTH);
    } else if (sig == SIG_END) {
      if (c.end_record_offset != 0 && pos != c.end_record_offset)
        return fail("reaches the end record" + at + ", not at " +
                    std::to_string(c.end_record_offset));
      return pass(std::to_string(entries) + (entries == 1 ? " entry" : " entries"));
    } else {
      return fail("no record signature" + at);
    }
  }
}

void list_entries(const Bytes& file, SfxReport& r) {
  const uint64_t end = r.config.end_record_offset;
  if (!fits(end, END_SIZE, file.size()) || get32(&file[end]) != SIG_END) {
    r.entries_problem = "no end record at the recorded offset";
    return;
  }
  uint64_t pos = get32(&file[end + ER_DIRECTORY_OFFSET]);
  const unsigned count = get16(&file[end + ER_ENTRIES]);
  for (unsigned i = 0; i < count; ++i) {
    if (!fits(pos, CENTRAL_SIZE, end) || get32(&file[pos]) != SIG_CENTRAL) {
      r.entries_problem = "central directory header " + std::to_string(i + 1) + " missing at " +
                          std::to_string(pos);
      return;
    }
    const uint8_t* p = &file[pos];
    const uint32_t name_length = get16(p + CH_NAME_LENGTH);
    const uint64_t size = uint64_t{CENTRAL_SIZE} + name_length + get16(p + CH_EXTRA_LENGTH) +
                          get16(p + CH_COMMENT_LENGTH);
    if (!fits(pos, size, end)) {
      r.entries_problem =
          "central directory header " + std::to_string(i + 1) + " runs into the end record";
      return;
    }
    ListedEntry e;
    e.name.assign(reinterpret_cast<const char*>(p + CENTRAL_SIZE), name_length);
    e.method = get16(p + CH_METHOD);
    e.compressed_size = get32(p + CH_COMPRESSED);
    e.uncompressed_size = get32(p + CH_UNCOMPRESSED);
    e.encrypted = get16(p + CH_FLAGS) & FLAG_ENCRYPTED;
    r.entries.push_back(e);
    pos += size;
  }
}

// Header strings can hold line breaks and other control bytes; show them so that each field
// stays on its line.
std::string shown(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + static_cast<char>(c);
    else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

void line(std::string& out, const char* label, const std::string& value) {
  char head[32];
  std::snprintf(head, sizeof head, "  %-20s", label);
  out += head + value + "\n";
}

std::string outcome(const CheckOutcome& c) {
  const char* state = c.state == CheckOutcome::passed   ? "ok"
                      : c.state == CheckOutcome::failed ? "FAILED"
                                                        : "not used";
  return c.detail.empty() ? state : std::string(state) + " (" + c.detail + ")";
}

}  // namespace

SfxReport examine_self_extractor(const Bytes& file) {
  SfxReport r;
  r.file_length = file.size();
  const PeImage image = read_pe_image(file, "the file");
  const std::optional<size_t> at = find_config_marker(file, 0, file.size());
  if (!at)
    throw ToolError("the file has no configuration block: it was not made from this tool's stub");
  r.config_at = *at;
  r.config = read_config_block(file, *at);
  if (const PeSection* s = find_section(image, SFX_SECTION_NAME)) r.section = *s;
  // Without the appended section the header offset is the best guess, and a bare stub is all
  // stub.
  r.stub_length = r.section                ? r.section->raw_pointer
                  : r.config.header_offset ? r.config.header_offset
                                           : file.size();

  const ConfigBlock& c = r.config;
  if (c.header_offset == 0) {
    r.header_problem = "none (header offset 0)";
  } else if (c.header_offset > c.archive_start || c.archive_start > file.size()) {
    r.header_problem = "outside the file";
  } else {
    r.header =
        decode_header_strings(file.data() + c.header_offset, c.archive_start - c.header_offset);
    if (!r.header) r.header_problem = "not five NUL-terminated strings";
  }
  r.stub_crc = check_stub_crc(file, c);
  r.entry_point = check_entry_point(file, c);
  r.completion = c.completion_mark != 0 ? pass("") : fail("0: the stub refuses to start");
  r.signature = read_signature(file, image);
  r.certificate_offset = image.certificate_offset;
  r.certificate_size = image.certificate_size;
  r.manifest = read_manifest(file, image);
  if (c.options & OPT_SPANNED) {
    // The first disk of a set: the archive goes on in the volumes of the later disks, and its
    // end record and central directory lie on the last one.
    r.end_record = {CheckOutcome::not_used, "on the set's last disk"};
    r.record_walk = {CheckOutcome::not_used, "the archive goes on over the set's disks"};
    r.spanned = true;
    return r;
  }
  r.end_record = check_end_record(file, c);
  r.record_walk = walk_records(file, c);
  list_entries(file, r);
  return r;
}

namespace {

// The first configuration block marker in the file, looked for a piece at a time; pieces
// overlap by a marker's length less one, so that a marker across two pieces is found.
std::optional<uint64_t> find_config_marker(const InputFile& in) {
  const size_t piece = 64 * 1024, overlap = STUB_CONFIG_MARKER_SIZE - 1;
  for (uint64_t at = 0; at < in.length(); at += piece) {
    const Bytes bytes = in.read_at(at, piece + overlap);
    if (const std::optional<size_t> hit = ::find_config_marker(bytes, 0, bytes.size()))
      return at + *hit;
  }
  return std::nullopt;
}

ConfigBlock read_config_block(const InputFile& in, uint64_t at) {
  return ::read_config_block(in.read_at(at, CONFIG_SIZE), 0);
}

// Reads through a window of the file, so that a directory of many small headers costs few reads.
class Window {
 public:
  explicit Window(const InputFile& in) : in_(in) {}

  // `size` bytes at `pos`, or nothing where the file ends first.
  const uint8_t* bytes(uint64_t pos, size_t size) {
    if (pos < base_ || pos - base_ > bytes_.size() || size > bytes_.size() - (pos - base_)) {
      base_ = pos;
      bytes_ = in_.read_at(pos, std::max<size_t>(size, 16 * 1024));
    }
    return size <= bytes_.size() - (pos - base_) ? bytes_.data() + (pos - base_) : nullptr;
  }

 private:
  const InputFile& in_;
  uint64_t base_ = 0;
  Bytes bytes_;
};

// The names list_entries lists, from the central directory read a piece at a time.
void visit_central_names(const InputFile& in, const ConfigBlock& config,
                         const std::function<void(const std::string&)>& visit) {
  const uint64_t end = config.end_record_offset;
  Window window(in);
  const uint8_t* record = window.bytes(end, END_SIZE);
  if (!record || get32(record) != SIG_END) return;
  uint64_t pos = get32(record + ER_DIRECTORY_OFFSET);
  const unsigned count = get16(record + ER_ENTRIES);
  for (unsigned i = 0; i < count; ++i) {
    if (!fits(pos, CENTRAL_SIZE, end)) return;
    const uint8_t* header = window.bytes(pos, CENTRAL_SIZE);
    if (!header || get32(header) != SIG_CENTRAL) return;
    const uint16_t name_length = get16(header + CH_NAME_LENGTH);
    const uint64_t size = uint64_t{CENTRAL_SIZE} + name_length + get16(header + CH_EXTRA_LENGTH) +
                          get16(header + CH_COMMENT_LENGTH);
    if (!fits(pos, size, end)) return;
    const uint8_t* name = window.bytes(pos + CENTRAL_SIZE, name_length);
    if (!name) return;
    visit(std::string(reinterpret_cast<const char*>(name), name_length));
    pos += size;
  }
}

}  // namespace

ConfigBlock check_self_extractor_start(const InputFile& in) {
  Bytes start = in.read_at(0, 64 * 1024);
  // Headers that reach further than the first bytes are read as far as they go.
  for (uint64_t needed;
       (needed = pe_headers_length(start)) > start.size() && start.size() < in.length();)
    start = in.read_at(0, static_cast<size_t>(std::min<uint64_t>(needed, in.length())));
  read_pe_image(start, "the file", in.length());
  const std::optional<uint64_t> at = find_config_marker(in);
  if (!at)
    throw ToolError("the file has no configuration block: it was not made from this tool's stub");
  return read_config_block(in, *at);
}

void for_each_central_name(const InputFile& in, const ConfigBlock& config,
                           const std::function<void(const std::string&)>& visit) {
  if (!(config.options & OPT_SPANNED)) visit_central_names(in, config, visit);
}

// Read a header at a time so that a large self-extractor is never held in memory whole.
// Nothing when the file cannot tell them: the run itself then reports what is wrong.
void for_each_central_name(const std::string& path,
                           const std::function<void(const std::string&)>& visit) {
  try {
    const InputFile in(path, "self-extractor");
    const std::optional<uint64_t> at = find_config_marker(in);
    if (at) for_each_central_name(in, read_config_block(in, *at), visit);
  } catch (const ToolError&) {
  }
}

bool report_passes(const SfxReport& r) {
  for (const CheckOutcome* c :
       {&r.stub_crc, &r.entry_point, &r.end_record, &r.completion, &r.record_walk})
    if (c->state == CheckOutcome::failed) return false;
  return r.entries_problem.empty() && (r.header.has_value() || r.config.header_offset == 0);
}

std::string report_text(const SfxReport& r) {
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

  out += "header strings\n";
  if (r.header) {
    line(out, "folder", shown(r.header->folder));
    line(out, "note", shown(r.header->note));
    line(out, "prompt", shown(r.header->prompt));
    line(out, "caption", shown(r.header->caption));
    line(out, "info", shown(r.header->info));
  } else {
    line(out, "", r.header_problem);
  }

  out += "checks\n";
  line(out, "stub crc", outcome(r.stub_crc));
  line(out, "entry point", outcome(r.entry_point));
  line(out, "end record", outcome(r.end_record));
  line(out, "completion mark", outcome(r.completion));
  line(out, "record walk", outcome(r.record_walk));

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
    out += "entries: listed on the set's last disk\n";
    return out;
  }
  out += "entries: " + std::to_string(r.entries.size()) + "\n";
  if (!r.entries_problem.empty()) line(out, "", "FAILED: " + r.entries_problem);
  char row[96];
  std::snprintf(row, sizeof row, "  %-10s %12s %12s %-9s  %s\n", "method", "compressed",
                "uncompressed", "encrypted", "name");
  if (!r.entries.empty()) out += row;
  for (const ListedEntry& e : r.entries) {
    std::snprintf(row, sizeof row, "  %-10s %12u %12u %-9s  ", method_name(e.method).c_str(),
                  e.compressed_size, e.uncompressed_size, e.encrypted ? "yes" : "no");
    out += row + e.name + "\n";
  }
  return out;
}
