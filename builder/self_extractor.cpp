// Assembly of a self-extractor: section, configuration block, and the stub CRC last of all.
#include "builder/self_extractor.h"

#include "builder/code_page_record.h"
#include "builder/entry_check.h"
#include "builder/file_io.h"
#include "builder/manifest.h"
#include "builder/pe_image.h"
#include "builder/tool_error.h"
#include "builder/zip_intake.h"
#include "builder/zip_rebase.h"
#include "startup/stub_config.h"

Bytes take_in_names(IntakeArchive& archive, const BuildSettings& settings) {
  std::vector<std::string> problems = settings.name_problems;
  const HeaderStrings header = header_in_code_page(settings.header, settings.code_page, problems);
  names_in_code_page(archive, settings.code_page, settings.names, problems);
  check_entry_names(archive, settings.code_page, problems);
  refuse_all(problems, refused_names_heading);
  record_code_page(archive, settings.code_page);
  return encode_header_strings(header);
}

namespace {

// Everything but the entries' data, which is read last, as the longest part.
CheckedContents take_in_records_and_names(FileView& zip, const BuildSettings& settings) {
  CheckedContents out;
  out.archive = take_in_zip(zip);
  if (out.archive.entries.empty() && !settings.allow_empty)
    throw ToolError(
        "the archive holds no entries: its self-extractor would unzip nothing (--allow-empty "
        "builds it all the same)");
  out.header = take_in_names(out.archive, settings);
  return out;
}

}  // namespace

CheckedContents take_in_contents(const InputFile& zip, const BuildSettings& settings) {
  FileView view(zip);
  CheckedContents out = take_in_records_and_names(view, settings);
  check_entry_data(zip, out.archive, settings.password);
  return out;
}

CheckedContents take_in_contents(const Bytes& zip, const BuildSettings& settings) {
  FileView view(zip);
  CheckedContents out = take_in_records_and_names(view, settings);
  check_entry_data(zip, out.archive, settings.password);
  return out;
}

BuiltSelfExtractor make_self_extractor(const Bytes& stub, const Bytes& zip,
                                       const BuildSettings& settings) {
  const PeImage image = read_pe_image(stub, "the stub");
  check_section_can_be_appended(stub, image, SFX_SECTION_NAME);
  const size_t block_at = locate_config_block(stub);
  const CheckedContents contents = take_in_contents(zip, settings);
  const Bytes& header = contents.header;
  const IntakeArchive& archive = contents.archive;

  const uint64_t header_offset = stub.size();
  const uint64_t archive_start = header_offset + header.size();
  if (archive_start > UINT32_MAX) throw ToolError("the self-extractor would be larger than 4 GiB");
  const RebasedArchive rebased = rebase_archive(zip, archive, static_cast<uint32_t>(archive_start));

  BuiltSelfExtractor out;
  out.file = stub;
  Bytes payload = header;
  payload.insert(payload.end(), rebased.bytes.begin(), rebased.bytes.end());
  append_section(out.file, image, SFX_SECTION_NAME, payload, SFX_SECTION_CHARACTERISTICS);
  if (settings.require_administrator) require_administrator(out.file, image);

  ConfigBlock& config = out.config;
  config = finished_config_block();
  config.archive_start = static_cast<uint32_t>(archive_start);
  config.header_offset = static_cast<uint32_t>(header_offset);
  config.end_record_offset = static_cast<uint32_t>(archive_start + rebased.end_record);
  config.total_uncompressed = static_cast<uint32_t>(archive.total_uncompressed);
  config.options = settings.options;
  if (settings.caption_given) config.options |= OPT_CAPTION;
  if (archive.any_encrypted) config.options |= OPT_ENCRYPTED;
  if (settings.crc == StubCrc::from_sections) config.options |= OPT_CRC_FROM_SECTIONS;
  config.entry_point_rva = image.entry_point_rva;
  write_config_block(out.file, block_at, config);

  // Last, because the CRC covers the section table and the block itself.
  if (settings.crc != StubCrc::none) {
    const size_t start = stub_crc_start(out.file, config.options);
    if (start >= archive_start)
      throw ToolError("the stub's section table lies beyond its end; there is nothing to sum");
    config.stub_crc = compute_stub_crc(out.file, start, archive_start, block_at);
    write_config_block(out.file, block_at, config);
  }
  out.entries = archive.entries.size();
  out.dropped_prefix = archive.dropped_prefix;
  return out;
}
