// Running sfxtool on a pseudo-terminal, for the questions it asks only there.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/builder/test_files.h"

struct TerminalRun {
  int exit_code = -1;
  std::string output;  // everything the terminal showed, echo included, "\r\n" as it came
};

// Runs a /bin/sh command line in `folder` with a terminal as its standard input, output and
// error. Each time the output after the previous answer contains the next cue, the answer is
// typed. A run that outlives its 60 seconds is killed.
TerminalRun run_on_terminal(const std::string& command, const fs::path& folder,
                            const std::vector<std::pair<std::string, std::string>>& dialogue);

// The rows a terminal shows once it has taken `output`, blank ones at the end left out: '\r'
// goes to the row's start, '\n' to the next row, '\b' one column back, ESC [ K erases to the
// row's end, and every other byte is written over what stands at the cursor.
std::vector<std::string> screen_rows(const std::string& output);
