// Storage of start-up's process-wide state.
#include "startup/program_state.h"

// Holds start-up's shared state and manages its three text blocks, which are taken and given back
// together through one pair of helpers.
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

char* allocate_fixed_block(DWORD size) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  return block ? static_cast<char*>(GlobalLock(block)) : nullptr;
}

void free_fixed_block(void* memory) {
  if (!memory) return;
  // GlobalUnlock and GlobalFree want the handle, while callers keep only the address.
  HGLOBAL block = GlobalHandle(memory);
  GlobalUnlock(block);
  GlobalFree(block);
}

BOOL allocate_text_blocks() {
  caption_text = allocate_fixed_block(CAPTION_TEXT_SIZE);
  info_text = allocate_fixed_block(INFO_TEXT_SIZE);
  message_buffer = allocate_fixed_block(MESSAGE_BUFFER_SIZE);
  // On FALSE the blocks that were obtained stay allocated until release_text_blocks frees them.
  return caption_text && info_text && message_buffer;
}

void release_text_blocks() {
  free_fixed_block(caption_text);
  free_fixed_block(info_text);
  free_fixed_block(message_buffer);
  caption_text = info_text = message_buffer = nullptr;
}
