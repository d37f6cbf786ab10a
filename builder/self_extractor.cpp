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
#include "builder/zip_writer.h"
#include "builder/tool_error.h"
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

void check_stub(const Bytes& stub, const BuildSettings& settings) {
  const PeImage image = read_pe_image(stub, "the stub");
  check_section_can_be_appended(stub, image, SFX_SECTION_NAME);
  locate_config_block(stub);
  // The manifest is edited once the archive is written; a stub that cannot take the edit must
  // say so before any file is read.
  if (settings.require_administrator) {
    Bytes edited = stub;
    require_administrator(edited, image);
  }
}

CheckedContents take_in_contents(FileView& zip, const BuildSettings& settings) {
  CheckedContents out = take_in_records_and_names(zip, settings);
  check_entry_data(zip, out.archive, settings.password);
  return out;
}

BuiltSelfExtractor write_self_extractor(OutputSink& out, const Bytes& stub, const Bytes& header,
                                        IntakeArchive& archive, const BuildSettings& settings,
                                        const EntryWriting& write_entries) {
  const PeImage image = read_pe_image(stub, "the stub");
  check_section_can_be_appended(stub, image, SFX_SECTION_NAME);
  const size_t block_at = locate_config_block(stub);

  // The stub and the header strings are written now to keep their place, and again once the
  // headers and the CRC know the rest.
  Bytes head = stub;
  head.insert(head.end(), header.begin(), header.end());
  const uint64_t header_offset = stub.size();
  const uint64_t archive_start = head.size();
  if (archive_start > UINT32_MAX) throw ToolError("the self-extractor would be larger than 4 GiB");
  out.write(head);
  write_entries(out, archive);
  const uint64_t end_record = write_directory(out, archive);

  const uint64_t raw_size =
      add_section_header(head, image, SFX_SECTION_NAME, header_offset, out.size() - header_offset,
                         SFX_SECTION_CHARACTERISTICS);
  const Bytes padding(static_cast<size_t>(header_offset + raw_size - out.size()), 0);
  out.write(padding);
  if (settings.require_administrator) require_administrator(head, image);

  BuiltSelfExtractor built;
  ConfigBlock& config = built.config;
  config = finished_config_block();
  config.archive_start = static_cast<uint32_t>(archive_start);
  config.header_offset = static_cast<uint32_t>(header_offset);
  config.end_record_offset = static_cast<uint32_t>(end_record);
  config.total_uncompressed = static_cast<uint32_t>(archive.total_uncompressed);
  config.options = settings.options;
  if (settings.caption_given) config.options |= OPT_CAPTION;
  if (archive.any_encrypted) config.options |= OPT_ENCRYPTED;
  if (settings.crc == StubCrc::from_sections) config.options |= OPT_CRC_FROM_SECTIONS;
  config.entry_point_rva = image.entry_point_rva;
  write_config_block(head, block_at, config);

  // Last, because the CRC covers the section table and the block itself.
  if (settings.crc != StubCrc::none) {
    const size_t start = stub_crc_start(head, config.options);
    if (start >= archive_start)
      throw ToolError("the stub's section table lies beyond its end; there is nothing to sum");
    config.stub_crc = compute_stub_crc(head, start, static_cast<size_t>(archive_start), block_at);
    write_config_block(head, block_at, config);
  }
  out.write_at(0, head.data(), head.size());
  built.size = out.size();
  built.entries = archive.entries.size();
  built.dropped_prefix = archive.dropped_prefix;
  return built;
}

BuiltSelfExtractor make_self_extractor(const Bytes& stub, const Bytes& zip,
                                       const BuildSettings& settings) {
  check_stub(stub, settings);
  FileView view(zip);
  CheckedContents contents = take_in_contents(view, settings);
  MemoryOutput out;
  BuiltSelfExtractor built = write_self_extractor(
      out, stub, contents.header, contents.archive, settings,
      [&view](OutputSink& to, IntakeArchive& archive) { copy_entries(to, view, archive); });
  built.file = std::move(out.bytes);
  return built;
}
