// The table of exit codes that sfxtool --help and every command's --help end with.
#include "builder/exit_codes.h"

// Holds the exit code table as one string, joined at compile time from adjacent literals, so each
// line carries its own newline. Nothing ties the text to the ExitCode enum: a value or meaning
// changed there has to be changed here by hand.
const char* const exit_code_table =
    "exit codes (the same for every command):\n"
    "  0   done: built; every check passed (info); the run completed (extract, test)\n"
    "  1   not done, without an error: given up at a question, for a disk not given or\n"
    "      by an interruption (extract, test); a check failed, after the whole report\n"
    "      (info)\n"
    "  2   an error, said on standard error: a file that cannot be read or written, an\n"
    "      input refused (a name, an empty input, damaged data), a self-extractor that\n"
    "      is damaged or not one, the stub's own error message (extract, test)\n"
    "  64  misuse: an unknown command or option, an argument missing or too many,\n"
    "      options that exclude each other, or two sources of one password\n";
