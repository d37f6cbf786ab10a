// The password dialog: its template unpacked from the program's data each time, a masked field,
// and the one stored password that decryption uses.
#include "ui/password_dialog.h"

#include "extract/extraction_state.h"
#include "inflate/inflater.h"
#include "resources/catalog_data.h"
#include "resources/plain_texts.h"
#include "startup/abort_point.h"
#include "startup/program_state.h"
#include "ui/centre_on_screen.h"

BOOL ask_password(HWND owner) {
  if (!extraction.entry_encrypted) return TRUE;
  BYTE* work = static_cast<BYTE*>(LocalAlloc(LPTR, PASSWORD_TEMPLATE_BLOCK));
  if (!work) fatal_message(no_resource_memory_text);
  decode_into_memory(password_stream, password_stream_length, work, PASSWORD_TEMPLATE_BLOCK);

  intptr_t result = 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, PASSWORD_TEMPLATE_BLOCK);
  void* dialog_template = block ? GlobalLock(block) : nullptr;
  if (dialog_template) {
    __builtin_memcpy(dialog_template, work, PASSWORD_TEMPLATE_BLOCK);
    result =
        DialogBoxIndirectParamA(program_instance, static_cast<LPCDLGTEMPLATEA>(dialog_template),
                                owner, password_dialog_proc, 0);
    GlobalUnlock(block);
  }
  if (block) GlobalFree(block);
  // The decoder's output must not point into the block freed here.
  extraction.output_cursor = extraction.output_buffer;
  LocalFree(work);
  return result != 0;
}

// OK keeps what was typed, up to 254 characters, in place of the earlier password; an empty
// field keeps the dialog open.
static void accept_password(HWND dialog) {
  char typed[PASSWORD_READ_SIZE];
  GetDlgItemTextA(dialog, ID_PASSWORD_FIELD, typed, PASSWORD_READ_SIZE);
  int length = lstrlenA(typed);
  if (!length) return;
  free_fixed_block(extraction.password);
  extraction.password = allocate_fixed_block(static_cast<DWORD>(length + 1));
  if (!extraction.password) return;
  lstrcpyA(extraction.password, typed);
  EndDialog(dialog, 1);
}

intptr_t CALLBACK password_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_SETFONT:
      // Only the field takes the substitute font: the prompt keeps the template's.
      if (substitute_font)
        SendDlgItemMessageA(dialog, ID_PASSWORD_FIELD, WM_SETFONT,
                            reinterpret_cast<WPARAM>(substitute_font), TRUE);
      return FALSE;
    case WM_INITDIALOG:
      if (substitute_font)
        SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(substitute_font), TRUE);
      centre_on_screen(dialog);
      return TRUE;
    case WM_COMMAND:
      if (wparam == IDOK) accept_password(dialog);
      if (wparam == IDCANCEL) EndDialog(dialog, 0);
      return FALSE;
    default:
      return FALSE;
  }
}
