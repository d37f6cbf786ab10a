// Process-wide state that the start-up sequence sets up for the whole run.
#pragma once

#include "platform/win32.h"

// What Shell32.dll offers for the folder browser, looked up by name; any may be missing.
struct ShellEntryPoints {
  FARPROC browse_for_folder;      // SHBrowseForFolder
  FARPROC get_malloc;             // SHGetMalloc
  FARPROC get_path_from_id_list;  // SHGetPathFromIDList
};

enum {
  CAPTION_TEXT_SIZE = 65,
  INFO_TEXT_SIZE = 512,
  MESSAGE_BUFFER_SIZE = 500,
  HEADER_NOTE_SIZE = 104,
  PROMPT_TEXT_SIZE = 514
};

extern HINSTANCE program_instance;
extern HFONT substitute_font;  // only on the Thai and Far-East code pages
extern HCURSOR wait_cursor;
extern HCURSOR arrow_cursor;
extern BOOL new_shell;  // Windows 4 or later: the folder browser may be offered
extern HMODULE shell_library;
extern ShellEntryPoints shell_entry_points;

// Locked blocks of global memory, alive for the whole run.
extern char* caption_text;    // CAPTION_TEXT_SIZE
extern char* info_text;       // INFO_TEXT_SIZE
extern char* message_buffer;  // MESSAGE_BUFFER_SIZE: every formatted message goes here

extern char header_note[HEADER_NOTE_SIZE];
extern char* prompt_text;  // a local block while the header asks for a prompt, else none
extern BOOL auto_mode;     // unzip at once and close

// A zero-filled, locked block of fixed global memory; none when it cannot be had.
char* allocate_fixed_block(DWORD size);
// Frees a locked block of fixed global memory by its address; nothing for none.
void free_fixed_block(void* memory);
// Allocates caption_text, info_text and message_buffer; FALSE when any of them is missing.
BOOL allocate_text_blocks();
// Frees the three text blocks, those there are, and clears their pointers.
void release_text_blocks();

int program_main(HINSTANCE instance, HINSTANCE previous, LPSTR command_tail, int show);
void use_long_file_name(char* path);
