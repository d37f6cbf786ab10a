// Running the stub's own start-up checks and extraction on a self-extractor file of this
// machine, on the simulated desktop, as the stub's main dialog would run them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "builder/target_code_page.h"
#include "platform/host/desktop.h"

enum class OverwriteRule {
  as_built,  // the self-extractor's own preset: ask unless it was built to overwrite
  always,    // replace existing files without a question
  ask,       // ask about every existing file, whatever the preset
};

struct SessionRequest {
  std::string program;                       // host path of the self-extractor
  std::optional<std::string> target_folder;  // host path; none: the header's folder, else "."
  std::optional<std::string> password;
  std::string password_source = "--password";  // where the password came from, for messages
  OverwriteRule overwrite = OverwriteRule::as_built;
  // A test run: every entry is decrypted, inflated and checked, and nothing is written.
  bool test_only = false;
  // The desktop's ANSI code page: the one the self-extractor was made for, in which the stub
  // reads its names and texts.
  unsigned code_page = DEFAULT_CODE_PAGE;
};

// A disk of a spanned set, as the drive holding it shows it.
struct DiskInDrive {
  std::string folder;  // host folder of its files
  std::string label;   // its volume label; empty: the folder's .windows-label, if any
  std::string source;  // what the user gave for it, for messages
};

// The parts of the run that the caller takes: every message box the stub shows (its answer is
// the box's result), the password of a self-extractor marked as encrypted when the request has
// none (nothing: no password), each file created, and each look the stub takes into its message
// queue while it extracts, after every piece written. As in the stub's dialog, a password is used
// only for a self-extractor marked as encrypted.
struct SessionHooks {
  std::function<int(const desktop::Box& box)> answer_box;
  std::function<std::optional<std::string>()> ask_password;
  std::function<void(const std::string& host_path)> file_created;
  std::function<void()> between_pieces;
  // For a spanned set: disk n (from 2) when the stub asks for it; nothing when there is none.
  // The program's own folder is disk 1.
  std::function<std::optional<DiskInDrive>(int number)> change_disk;
  // Every piece the stub writes to an entry's file, as it is written (or, in a test run, would
  // be): a plain function, since it is called for every piece.
  void (*bytes_written)(unsigned bytes) = nullptr;
};

// The entry whose file the stub has just created, as its local header gives it; for
// file_created, which is called before any of the entry's data is read.
struct EntryBeingWritten {
  uint32_t plain_size = 0;
  uint32_t packed_size = 0;  // the data as stored, without an encryption header
  bool deflated = false;
};
EntryBeingWritten entry_being_written();

enum class SessionOutcome {
  complete,        // every record walked; the success box was shown
  startup_failed,  // a start-up check stopped the program before any extraction
  aborted,         // a fatal message during the run
  cancelled,       // Cancel at an overwrite question
};

struct SessionResult {
  SessionOutcome outcome = SessionOutcome::startup_failed;
  int files_extracted = 0;
  std::string target_folder;  // the Windows path the run extracted into; empty before the run
  std::string status_text;    // what the dialog's status line says after the run
  std::string disk_problem;   // why a disk prompt of a spanned set was given up
  // The symbolic link, under the folder extracted into, that the run stopped at rather than
  // write through it; empty when there was none.
  std::string link_refused;
  // The run stopped between files: the last one it created was complete, with its CRC checked.
  bool stopped_between_files = false;
  // What the tool can add to the stub's messages about a run that did not complete, a line each:
  // the record the walk stopped at when it was one the walk does not read, and a password of the
  // request that was not used (the self-extractor is not marked as encrypted).
  std::vector<std::string> findings;
};

// A spanned set runs from drive A:, a removable drive that holds the program's folder at first;
// each disk prompt of the stub puts in the disk it asks for (change_disk) and answers it: OK or
// Retry once the disk is in, Ignore when the disk that went in has no valid label, Cancel or
// Abort when there is no such disk or it is labelled as another.
// Throws a ToolError when the file cannot be read, holds no configuration block, or a path
// cannot be named on the simulated desktop; everything the stub itself reports comes as boxes.
SessionResult run_session(const SessionRequest& request, const SessionHooks& hooks);
