// Reading a self-extractor back: layout, configuration block, header strings, entries, checks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "builder/config_block.h"
#include "builder/header_strings.h"
#include "builder/pe_image.h"
#include "builder/signature_info.h"
#include "builder/stub_recovery.h"

struct CheckOutcome {
  enum State { passed, failed, not_used } state = failed;
  std::string detail;
};

// An entry as a header tells it: a local header, as the stub's walk meets it, or a central
// directory header, as other ZIP tools read it.
struct ListedEntry {
  std::string name;     // the header's bytes; the stub reads them up to a NUL byte
  uint64_t offset = 0;  // the local header's: where it is, or where the central header says
  uint16_t method = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  bool encrypted = false;
};

// Whether the central directory lists the entries the stub's walk meets: each of its headers
// names the local header at its offset by that header's own name, and no local header goes
// unlisted. Order does not count.
struct DirectoryAgreement {
  enum Kind {
    agrees,
    not_compared,  // `problem` says why
    unreadable,    // the listing breaks off: `problem`
    names_differ,  // the local header at `at` names `local_name`, its central header another
    not_walked,    // a central header names `at`, where the walk meets no local header
    not_listed,    // the walk meets the local header at `at`, which no central header names
    listed_twice,  // two central headers name the local header at `at`
  } first = not_compared;  // the first disagreement, if any
  std::string problem;
  uint64_t at = 0;
  std::string local_name, central_name;
  size_t walked = 0, listed = 0, disagreements = 0;
};

struct SfxReport {
  uint64_t file_length = 0;
  std::optional<PeSection> section;  // the appended section, when there is one
  uint64_t stub_length = 0;
  size_t config_at = 0;
  ConfigBlock config;
  std::optional<HeaderStrings> header;
  std::string header_problem;  // why there are no strings, when there are none
  CheckOutcome stub_crc, entry_point, end_record, completion, record_walk;
  // The local entries the stub's walk meets before it ends or fails: the entries it extracts
  // or passes over.
  size_t entries = 0;
  DirectoryAgreement directory;
  std::string manifest;  // the application manifest's text; empty: none
  SignatureInfo signature;
  uint32_t
      certificate_offset = 0,
      certificate_size =
          0;  // the signature's table, if any  // shown, not checked: the stub does not look at it
  bool spanned = false;  // the first disk of a spanned set: no entries here to list
  // The code page the package was made for, as the first central directory header records it.
  std::optional<unsigned> recorded_code_page;
  std::optional<StubIdentity> stub;  // the stub the file was made from; none: cannot tell
};

class FileView;
class InputFile;

// Reads only what the report needs, through `file`. Throws a ToolError only when the file is no
// PE program or has no configuration block, or cannot be read; every other fault is reported in
// the checks.
SfxReport examine_self_extractor(FileView& file);

// What examine_self_extractor refuses before anything else, found without holding the file: a
// ToolError with its message when the file is no PE program or has no configuration block;
// else the block.
ConfigBlock check_self_extractor_start(const InputFile& file);

// Every local entry the stub's walk meets, in its order, read a piece at a time, up to where the
// walk ends or fails; nothing for a set's first disk, whose entries go on over the set's disks.
void for_each_walked_entry(const InputFile& file, const ConfigBlock& config,
                           const std::function<void(const ListedEntry&)>& visit);

// The same for any file: nothing when it cannot be read or tell the entries.
void for_each_walked_entry(const std::string& path,
                           const std::function<void(const ListedEntry&)>& visit);

// The code page the first central directory header records; nothing for a set's first disk, or
// when there is no record.
std::optional<unsigned> recorded_code_page(const InputFile& file, const ConfigBlock& config);
// The same for any file: nothing when it cannot be read or tell.
std::optional<unsigned> recorded_code_page(const std::string& path);

// True when none of the checks failed.
bool report_passes(const SfxReport& report);

// The entries examine_self_extractor counted, read again from the local headers, in the order
// the stub's walk meets them.
void for_each_listed_entry(FileView& file, const SfxReport& report,
                           const std::function<void(const ListedEntry&)>& visit);

// The info command's report, a part at a time; the entries are read again from `file`, and each
// the stub passes over is named with the reason. Names and header strings are shown in UTF-8,
// read in the code page `given`, else in the one recorded, else in 1252, and escaped().
void write_report(FileView& file, const SfxReport& report,
                  const std::function<void(const std::string&)>& put,
                  std::optional<unsigned> given_code_page = std::nullopt);
