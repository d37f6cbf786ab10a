// What the command line can ask for: the information box, and automatic mode with a folder.
#pragma once

#include "platform/win32.h"

// The command line after the program's own name.
LPSTR command_line_tail(LPSTR line);
// True when `word` occurs anywhere in the tail, in exactly this case.
BOOL has_info_request(LPCSTR tail, LPCSTR word);
// AUTO or NOAUTO as the first option; AUTO may name the destination folder. The option word is
// folded to capitals in place.
void parse_auto_option(LPSTR tail);
