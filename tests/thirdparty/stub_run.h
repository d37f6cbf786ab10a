// One run of the stub's start-up checks and extraction on a self-extractor file, in this
// process, with every box answered the way an absent user answers it and recorded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "builder/desktop_session.h"

struct StubRun {
  bool refused = false;  // the tool would not run the file at all
  std::string refusal;   // why
  SessionOutcome outcome = SessionOutcome::startup_failed;
  int files_extracted = 0;
  std::vector<desktop::Box> boxes;      // in the order shown
  std::vector<std::string> created;     // host paths of the files created
  std::vector<std::string> complaints;  // of the simulated desktop: misused handles, blocks
  long blocks_left = 0;                 // heap blocks the run allocated and did not free
};

// Runs `program` (a host path) into `folder`. Boxes with a choice get the answer that changes
// least: No to an overwrite question, Cancel to OK/Cancel; others OK.
StubRun run_stub(const std::string& program, const std::string& folder,
                 const std::optional<std::string>& password);
