// The exit codes of every sfxtool command, and the one table of them that every help text shows.
#pragma once

// extract and test end as the stub ends: 0 after a complete run, 1 when it was given up, 2 after
// an error message. Every other command takes the same meanings, so that a script reads any
// command's code alike: 2 is every error the tool reports (a file it cannot read or write, an
// input it refuses, damaged data), in every command. A mistake in how the tool was called needs
// a code that no run of the stub ends with, and 2 is taken: 64 is EX_USAGE of sysexits.h, the
// code other tools already end with for it.
enum ExitCode {
  EXIT_DONE = 0,
  // The command did not get to its end, or its answer is no, without an error of its own:
  // extract and test given up, info's checks failed after the whole report was printed.
  EXIT_NOT_DONE = 1,
  EXIT_ERROR = 2,
  EXIT_MISUSE = 64,
};

// The table, as the help texts end with it.
extern const char* const exit_code_table;
