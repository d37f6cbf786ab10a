// One run of the stub's code on a real self-extractor: the tool sets up the simulated desktop
// and the process-wide state that start-up and the main dialog would set, and the stub's own
// code does the rest.
#include "builder/desktop_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "builder/host_drive.h"
#include "builder/tool_error.h"
#include "builder/unknown_record.h"
#include "extract/extraction_state.h"
#include "extract/output.h"
#include "extract/paths.h"
#include "extract/walker.h"
#include "resources/plain_texts.h"
#include "startup/abort_point.h"
#include "startup/catalog.h"
#include "startup/prepare_archive.h"
#include "startup/program_rerun.h"
#include "startup/program_state.h"
#include "startup/stub_config_block.h"
#include "ui/main_dialog.h"

namespace fs = std::filesystem;

namespace {

// The password dialog takes this many characters.
const size_t PASSWORD_MAX = 254;

// The first marker in the file, as the stub's self-check finds it, and the block behind it. On
// Windows the loader maps that block into the stub's data; here it has to be copied.
bool read_config_block(const std::string& path, uint8_t block[CONFIG_SIZE]) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ToolError("cannot read self-extractor '" + path + "': " + std::strerror(errno));
  std::vector<char> window;
  size_t from = 0;
  // Small, since the marker lies in the stub at the file's start: what a run touches stays
  // resident to its end.
  char chunk[1 << 14];
  const char marker[] = STUB_CONFIG_MARKER;
  for (;;) {
    const auto found = std::search(window.begin() + static_cast<std::ptrdiff_t>(from), window.end(),
                                   marker, marker + STUB_CONFIG_MARKER_SIZE);
    if (found != window.end()) {
      const size_t at = static_cast<size_t>(found - window.begin());
      if (window.size() - at >= CONFIG_SIZE) {
        std::memcpy(block, window.data() + at, CONFIG_SIZE);
        close(fd);
        return true;
      }
      from = at;
    } else if (window.size() >= STUB_CONFIG_MARKER_SIZE) {
      // Keep what could be the start of a marker cut by the chunk's end.
      window.erase(window.begin(), window.end() - (STUB_CONFIG_MARKER_SIZE - 1));
      from = 0;
    }
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) < 0 && errno == EINTR) {
    }
    if (got <= 0) {
      close(fd);
      return false;
    }
    window.insert(window.end(), chunk, chunk + got);
  }
}

AbortPoint session_abort;

// Runs `step` under an abort point of the session's own, standing in for start-up's: 0 when it
// returned, else the unwind code. Nothing between here and a jump owns anything.
int guarded(void (*step)()) {
  abort_point_in_force = &session_abort;
  if (PLATFORM_SETJMP(session_abort.buffer) != 0) return unwind_code;
  step();
  return 0;
}

uint32_t get32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The start-up sequence's checks, in its order, up to where the main dialog would open.
bool start_up() {
  if (guarded(prepare_archive) != 0) return false;
  if (!check_entry_point()) {
    show_box(catalog_text(39), MB_ICONERROR);
    return false;
  }
  if (stub_config.completion_mark == 0) {
    show_box(catalog_text(0), MB_ICONERROR);
    return false;
  }
  return true;
}

void tear_down() {
  release_run_resources();
  release_text_blocks();
}

std::string checked_length(const std::string& windows_path, const std::string& host_path) {
  if (windows_path.size() >= PATH_FIELD)
    throw ToolError("'" + host_path + "' is too long for the stub, which takes paths of at most " +
                    std::to_string(PATH_FIELD - 1) + " characters");
  return windows_path;
}

// The disk that a disk prompt asks for, or 0 for another box; `wrong_disk` tells message 1 (a disk
// labelled as another is in) from message 4 (no valid label).
int disk_asked(const desktop::Box& box, bool& wrong_disk) {
  // A box of start-up's checks comes before the catalog, and so before any disk prompt.
  if (!catalog_block) return 0;
  for (int n : {1, 4}) {
    const std::string format = catalog_text(n);
    const std::string before = format.substr(0, format.find('%'));
    if (box.text.compare(0, before.size(), before) != 0) continue;
    wrong_disk = n == 1;
    const size_t digits = box.text.find_first_of("0123456789", before.size());
    return digits == std::string::npos ? 0 : std::atoi(box.text.c_str() + digits);
  }
  return 0;
}

// True when the box shows catalog message n, whatever its fields hold.
bool box_shows(const desktop::Box& box, int n) {
  const std::string format = catalog_text(n);
  const size_t fixed = std::min(format.find('%'), format.size());
  return box.text.compare(0, fixed, format, 0, fixed) == 0;
}

// What a box shown during the walk tells of where the run stopped, should it stop there: between
// files unless a file is open or the box is about the one just closed (a wrong CRC, a write that
// failed at the close); and at a record the walk does not read, named from the file itself.
void note_where_run_stops(const desktop::Box& box, const std::string& program,
                          SessionResult& result) {
  if (!extraction.extracting) return;
  result.stopped_between_files =
      extraction.output_file == 0 && !box_shows(box, 30) && !box_shows(box, 35);
  if (!box_shows(box, 31)) return;
  // The walk has just read the record's signature.
  const LONG after = _llseek(extraction.archive_file, 0, FILE_CURRENT);
  uint8_t first[4];
  const int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = after >= 4 && fd >= 0 && pread(fd, first, 4, after - 4) == 4;
  if (fd >= 0) close(fd);
  if (read)
    result.findings.push_back("the walk stopped at " + unknown_record_text(after - 4, first));
}

// Plays the user with the set's disks at hand.
class DiskChanger {
 public:
  DiskChanger(const SessionHooks& hooks, SessionResult& result) : hooks_(hooks), result_(result) {}

  std::optional<int> answer(const desktop::Box& box) {
    bool wrong_disk = false;
    const int wanted = disk_asked(box, wrong_disk);
    if (wanted <= 0) return std::nullopt;
    const int give_up = wrong_disk ? IDCANCEL : IDABORT;
    if (wanted == in_drive_) {
      // The disk went in and still does not say it is the one asked for.
      if (!wrong_disk) return IDIGNORE;
      result_.disk_problem = "the disk given as disk " + std::to_string(wanted) + " (" + folder_ +
                             ") is labelled as another disk of the set";
      return give_up;
    }
    const std::optional<DiskInDrive> disk =
        wanted >= 2 && hooks_.change_disk ? hooks_.change_disk(wanted) : std::nullopt;
    if (!disk) {
      result_.disk_problem = "disk " + std::to_string(wanted) + " of the set was not found";
      return give_up;
    }
    desktop::insert_medium('A', disk->folder, disk->label);
    in_drive_ = wanted;
    folder_ = disk->source.empty() ? disk->folder : disk->source;
    return wrong_disk ? IDOK : IDRETRY;
  }

  void start(const std::string& folder) {
    desktop::insert_medium('A', folder);
    in_drive_ = 1;
    folder_ = folder;
  }

 private:
  const SessionHooks& hooks_;
  SessionResult& result_;
  int in_drive_ = 0;
  std::string folder_;
};

}  // namespace

EntryBeingWritten entry_being_written() {
  // The file is created before the entry's data is fetched, and after the password check took
  // the encryption header off the compressed count.
  const LocalHeader& header = extraction.entry_header;
  EntryBeingWritten entry;
  entry.plain_size = header.uncompressed_left;
  entry.packed_size = header.compressed_left;
  entry.deflated = header.method == METHOD_DEFLATED;
  return entry;
}

SessionResult run_session(const SessionRequest& request, const SessionHooks& hooks) {
  if (fs::is_directory(request.program))
    throw ToolError("cannot read self-extractor '" + request.program + "': is a folder");
  uint8_t block[CONFIG_SIZE];
  if (!read_config_block(request.program, block))
    throw ToolError("'" + request.program +
                    "' holds no configuration block; it is not a self-extractor");
  if (request.password && request.password->size() > PASSWORD_MAX)
    throw ToolError("the password is longer than the " + std::to_string(PASSWORD_MAX) +
                    " characters the stub takes");
  const bool spanned = (get32le(block + CONFIG_OPTIONS) & OPT_SPANNED) != 0;
  // A spanned set reads its disks' labels: it runs from a removable drive that holds disk 1.
  const fs::path program_host = fs::absolute(request.program);
  const std::string program =
      spanned ? "A:\\" + program_host.filename().string()
              : checked_length(desktop_path_of(request.program), request.program);
  std::string target;
  if (request.target_folder)
    target = checked_length(desktop_path_of(*request.target_folder), *request.target_folder);
  // Without a folder of the user's, the run lands in or under the current folder, which must
  // then be one the desktop can name; else the desktop's own current folder, its root, is kept.
  std::string current;
  try {
    const std::string here = fs::current_path().string();
    current = checked_length(desktop_path_of(here), here);
  } catch (const ToolError&) {
    if (!request.target_folder) throw;
  }

  SessionResult result;
  DiskChanger changer(hooks, result);
  desktop::reset();
  desktop::set_code_page(request.code_page);
  if (spanned) changer.start(program_host.parent_path().string());
  desktop::set_module_path(program);
  if (!current.empty()) SetCurrentDirectoryA(current.c_str());
  desktop::answer_boxes([&](const desktop::Box& box) {
    note_where_run_stops(box, request.program, result);
    const std::optional<int> disk_answer = spanned ? changer.answer(box) : std::nullopt;
    if (disk_answer) return *disk_answer;
    return hooks.answer_box ? hooks.answer_box(box) : IDOK;
  });
  desktop::watch_created_files([&](const std::string&, const std::string& host_path) {
    result.stopped_between_files = false;
    if (hooks.file_created) hooks.file_created(host_path);
  });
  // The stub writes an entry's file only up to the size its header declares: the desktop may
  // hold the writes until they reach it.
  desktop::forecast_file_sizes([](const char* windows_path) -> long long {
    if (!extraction.extracting || std::strcmp(windows_path, extraction.entry_path) != 0) return -1;
    return extraction.entry_header.uncompressed_left;
  });
  // Held writes of an entry's file that the disk refuses once the stub has written its last
  // piece (it got fewer bytes than its header declares): the stub hears of it as Windows would
  // have told it at the write itself, with its own message for the same file, and before any
  // other entry is touched. Closed already, the handle is not to be closed again by the unwind.
  desktop::on_lost_write([](HFILE file, bool still_open) {
    if (!extraction.extracting || file != extraction.output_file) return;
    if (!still_open) extraction.output_file = 0;
    fatal_with_path(35, extraction.display_path);
  });
  desktop::count_file_writes(hooks.bytes_written);
  desktop::watch_message_pump([&hooks] {
    if (hooks.between_pieces && extraction.extracting) hooks.between_pieces();
  });

  std::memcpy(const_cast<StubConfig*>(&stub_config), block, CONFIG_SIZE);
  reset_program_state();
  allocate_text_blocks();
  lstrcpynA(extraction.archive_path, program.c_str(), PATH_FIELD);
  use_long_file_name(extraction.archive_path);

  if (!start_up()) {
    tear_down();
    desktop::reset();
    return result;
  }

  // What the main dialog settles before it calls the extraction.
  const DWORD options = stub_config.options;
  extraction.overwrite_without_prompt =
      request.overwrite == OverwriteRule::always ||
      (request.overwrite == OverwriteRule::as_built && (options & OPT_OVERWRITE));
  // The dialog asks for a password before a run only while entry_encrypted is set: by start-up
  // from the mark, or by the last entry of an earlier run in the same dialog. This is a first run,
  // so without the mark the stub has no password.
  const bool asks_password = (options & OPT_ENCRYPTED) != 0;
  extraction.entry_encrypted = asks_password ? 1 : 0;
  std::optional<std::string> password = asks_password ? request.password : std::nullopt;
  if (!password && asks_password && hooks.ask_password) password = hooks.ask_password();
  static char password_field[PASSWORD_MAX + 1];
  if (password && !password->empty()) {
    // A typed password is cut where the password dialog stops taking characters.
    lstrcpynA(password_field, password->substr(0, PASSWORD_MAX).c_str(), sizeof password_field);
    extraction.password = password_field;
  }
  if (!target.empty()) {
    lstrcpynA(extraction.target_folder, target.c_str(), PATH_FIELD);
  } else if (extraction.target_folder[0] == 0 || lstrcmpiA(extraction.target_folder, ".") == 0) {
    GetCurrentDirectoryA(PATH_FIELD, extraction.target_folder);
  }
  result.target_folder = extraction.target_folder;
  if (request.test_only) {
    desktop::discard_output(true);
    extraction.overwrite_without_prompt = TRUE;
  } else {
    // Nothing is written through a link inside the folder, wherever it points.
    desktop::refuse_links_below(desktop::host_path(extraction.target_folder));
  }
  extraction.files_extracted = 0;
  extraction.bytes_out_total = 0;
  extraction.bytes_out_reported = 0;
  extraction.meter_visible = FALSE;

  const int code = extract_archive();
  result.files_extracted = extraction.files_extracted;
  result.link_refused = desktop::link_refused();
  if (code == 0) {
    wsprintfA(message_buffer, catalog_text(21), extraction.files_extracted);
    result.status_text = message_buffer;
    result.outcome = SessionOutcome::complete;
    // The dialog reports success in a box unless it runs by itself.
    if (!(options & OPT_AUTO)) show_box(message_buffer, MB_OK);
  } else {
    result.status_text = catalog_text(13);
    result.outcome = code == UNWIND_CANCEL ? SessionOutcome::cancelled : SessionOutcome::aborted;
    if (request.password && !asks_password)
      result.findings.push_back(
          "note: " + request.password_source +
          " was not used: the self-extractor is not marked as encrypted, and the stub asks for a "
          "password only when it is");
  }
  std::memset(password_field, 0, sizeof password_field);
  extraction.password = nullptr;
  tear_down();
  desktop::reset();
  return result;
}
