// Storage of start-up's process-wide state.
#include "startup/program_state.h"

HINSTANCE program_instance;
HFONT substitute_font;
HCURSOR wait_cursor;
HCURSOR arrow_cursor;
BOOL new_shell;
HMODULE shell_library;
ShellEntryPoints shell_entry_points;
char* caption_text;
char* info_text;
char* message_buffer;
char header_note[HEADER_NOTE_SIZE];
char* prompt_text;
BOOL auto_mode;
