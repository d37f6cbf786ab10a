// Putting a self-extractor together from a stub, header strings and a ZIP archive.
#pragma once

#include <functional>

#include "builder/config_block.h"
#include "builder/file_io.h"
#include "builder/header_strings.h"
#include "builder/name_encoding.h"
#include "builder/target_code_page.h"
#include "builder/zip_intake.h"

class InputFile;

enum class StubCrc { whole_stub, from_sections, none };

struct BuildSettings {
  HeaderStrings header;                    // UTF-8, as given
  unsigned code_page = DEFAULT_CODE_PAGE;  // the ANSI code page of the package's users
  NameEncoding names;                      // how the archive's names are read
  bool caption_given = false;  // sets OPT_CAPTION, so that the stub takes the caption in
  uint32_t options = 0;        // the behaviour bits chosen by the user
  StubCrc crc = StubCrc::whole_stub;
  std::string password;                // tests the encrypted entries' data; none: only their sizes
  bool require_administrator = false;  // the manifest asks for it instead of the user's rights
  // Problems of the names found before the archive was made (in folders), listed in the one
  // error with every other name problem.
  std::vector<std::string> name_problems;
  bool allow_empty = false;  // an archive of no entries makes a package that unzips nothing
};

struct BuiltSelfExtractor {
  Bytes file;  // make_self_extractor's; write_self_extractor leaves it in its output
  uint64_t size = 0;
  ConfigBlock config;
  size_t entries = 0;
  uint64_t dropped_prefix = 0;  // bytes in front of the archive's first entry, left out
};

// What a self-extractor holds, in the form and code page the stub reads.
struct CheckedContents {
  Bytes header;  // the header strings' block
  IntakeArchive archive;
};

// The header strings' block in the code page, and the archive's names converted and checked with
// the code page recorded: every name and text that cannot go in as it is comes in one error.
Bytes take_in_names(IntakeArchive& archive, const BuildSettings& settings);

// The header strings and the archive's entries, names and data, checked and in the code page,
// with the code page recorded. Throws a ToolError for the first fault of the archive's records
// and for an archive of no entries unless it is allowed; every name and text that cannot go in as
// it is comes in one error.
// The entries' data is read a piece at a time, through copies of the view.
CheckedContents take_in_contents(FileView& zip, const BuildSettings& settings);

// The same but for the entries' data, which is left unread: for an archive the tool has just
// written itself, each piece checked as it was made.
CheckedContents take_in_records_and_names(FileView& zip, const BuildSettings& settings);

// Refuses a stub that cannot take the archive's section, has no configuration block or, when the
// settings ask for administrator rights, no manifest that can ask for them: checked before the
// archive, so that the stub's faults come first in every build.
void check_stub(const Bytes& stub, const BuildSettings& settings);

// Writes the entries at the end of the output, each one's written_at set.
using EntryWriting = std::function<void(OutputSink& out, IntakeArchive& archive)>;

// Writes the self-extractor to `out`, which is empty: the stub and the header strings, the
// entries as `write_entries` puts them after those, the central directory and the end record;
// then the headers that describe it all and the stub's CRC over them, written again in place. A
// large archive is never held: only the stub and the records are.
BuiltSelfExtractor write_self_extractor(OutputSink& out, const Bytes& stub, const Bytes& header,
                                        IntakeArchive& archive, const BuildSettings& settings,
                                        const EntryWriting& write_entries);

// The self-extractor in memory. Checks everything first, every entry's name and data included,
// and throws a ToolError on the first problem; the result is complete.
BuiltSelfExtractor make_self_extractor(const Bytes& stub, const Bytes& zip,
                                       const BuildSettings& settings);
